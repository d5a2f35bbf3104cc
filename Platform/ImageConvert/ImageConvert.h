// The image conversion layer: camera pixel formats to Mono8, RGB24, BGR24 and BGRA32, rotations and flips.
#pragma once

#include <stdint.h>

// Every function is stateless and reentrant: it touches only the caller's buffers and, for the sources that
// need one, a scratch buffer of its own call, so any number of threads may convert at once. None of them is
// told the destination size: the caller sizes the destination by the output length rules below and must not
// hand a smaller buffer. Wider SIMD than baseline x86-64 is used only where the CPU reports it at run time.
//
// Image description: width and height in pixels; padding x bytes end each line, padding y bytes end the
// image; data size is the number of source bytes; pixel format is one of the codes below. A line of every
// format starts on a byte boundary: Mono4p lines hold ceil(width / 2) bytes, the packed 10/12-bit formats
// ceil(width * 3 / 2) (two pixels in three bytes, an odd last pixel in two), YUV422 lines whole pixel pairs
// (4 bytes per pair), YUV411 lines whole groups of four pixels (6 bytes per group). Source sizes are computed
// in 64 bits; the description's data size must cover every line with its padding x, then padding y.
//
// Sources accepted by the conversions (anything else, Mono1c 0x012000FF included, gives IMGCNV_UNSUPPORTED):
// - Mono8; Mono10 and Mono12 in 16-bit little-endian containers; Mono10Packed and Mono12Packed in the GigE
//   Vision layout (byte 0 holds bits 9..2 resp. 11..4 of the first pixel, byte 2 those of the second, byte 1
//   the low bits of both: first pixel's in the low nibble); Mono4p (first pixel in the low nibble).
//   10- and 12-bit values keep their top 8 bits (a container value above the range saturates to 255);
//   4-bit values are widened by repeating the nibble (15 -> 255).
// - RGB8 (R, G, B bytes).
// - YUV411_8_UYYVYY, YUV422_8_UYVY, YUV422_8 (Y U Y V order), YUV8_UYV: BT.601, studio range (Y 16..235,
//   U and V 16..240 around 128), clamped to 0..255. To Mono8 they give the luma widened the same way.
// - BayerRG, BayerGB, BayerBG at 8, 10 and 12 bits and 10/12-bit packed (same containers as the mono ones).
//   The name gives the colours of the first two pixels of the first line.
// Mono sources to colour replicate the grey value; colour to Mono8 weighs R, G, B by 77, 150, 29 / 256
// (BT.601), rounded.
//
// Bayer demosaicing (eBayerDemosaic): IMGCNV_BAYER_BILINEAR averages the nearest two or four samples of
// each missing colour (rounded); IMGCNV_BAYER_NEAREST takes the missing colours from the pixel's
// 2 x 2 cell (cells start at even coordinates); IMGCNV_BAYER_EDGE_AWARE interpolates green along the
// direction of the smaller gradient, red and blue as the bilinear method. Lines and columns outside the image
// are mirrored (line -1 is line 1). Any other value gives IMGCNV_BAD_ARGUMENT, also for other sources.
//
// Output: tightly packed, no padding; *pOutLen = width x rows x bytes per pixel (1, 3, 3, 4; BGRA's alpha is
// 255). rows = height, except that a Bayer source of odd height above 1 gives height + 1 rows, the last one a
// copy of the one before (callers size their buffers that way). A width, height or output length outside 32
// bits gives IMGCNV_BAD_ARGUMENT.
//
// Statuses: IMGCNV_BAD_ARGUMENT for a null pointer, a zero width or height, a data size shorter than the
// lines and paddings, an unknown demosaic method; IMGCNV_UNSUPPORTED for a source format not listed;
// IMGCNV_OUT_OF_MEMORY when a scratch buffer cannot be had. On any failure nothing is written to the destination
// and *pOutLen (when not null) is set to 0.
//
// Rotations and flips: sources Mono8, RGB8, BGR8 (anything else gives IMGCNV_UNSUPPORTED); the description's
// paddings are honoured and the data size must cover width x height x bytes per pixel plus them, else
// IMGCNV_BAD_ARGUMENT. Exactly width x height x bytes per pixel bytes are written, tightly packed, and
// *pOutLen receives that number. Rotation 90 turns clockwise; after a rotation by 90 or 270 the description's
// width and height are swapped on success (only they: the rest still describes the source). A
// vertical flip reverses the order of the lines, a horizontal flip the order of the pixels in each line; the
// flips leave the description as it was. Source and destination must not overlap.

#ifdef __cplusplus
extern "C" {
#endif

typedef enum tagIMGCNV_EErr
{
    IMGCNV_OK = 0,
    IMGCNV_BAD_ARGUMENT = 1,
    IMGCNV_FAILED = 2,
    IMGCNV_OUT_OF_MEMORY = 3,
    IMGCNV_UNSUPPORTED = 4
} IMGCNV_EErr;

typedef enum tagIMGCNV_EBayerDemosaic
{
    IMGCNV_BAYER_BILINEAR = 0,
    IMGCNV_BAYER_NEAREST = 1,
    IMGCNV_BAYER_EDGE_AWARE = 2
} IMGCNV_EBayerDemosaic;

// The image description, six u32 in this order.
typedef struct tagIMGCNV_SImageDesc
{
    uint32_t nWidth;
    uint32_t nHeight;
    uint32_t nPaddingX;
    uint32_t nPaddingY;
    uint32_t nDataSize;
    uint32_t nPixelFormat;
} IMGCNV_SImageDesc;

// Pixel format codes the layer knows (the sources above, and the rotation source BGR8).
enum
{
    IMGCNV_PIXEL_MONO8 = 0x01080001,
    IMGCNV_PIXEL_MONO10 = 0x01100003,
    IMGCNV_PIXEL_MONO10_PACKED = 0x010C0004,
    IMGCNV_PIXEL_MONO12 = 0x01100005,
    IMGCNV_PIXEL_MONO12_PACKED = 0x010C0006,
    IMGCNV_PIXEL_MONO4P = 0x01040039,
    IMGCNV_PIXEL_RGB8 = 0x02180014,
    IMGCNV_PIXEL_BGR8 = 0x02180015,
    IMGCNV_PIXEL_YUV411_8_UYYVYY = 0x020C001E,
    IMGCNV_PIXEL_YUV422_8_UYVY = 0x0210001F,
    IMGCNV_PIXEL_YUV422_8 = 0x02100032,
    IMGCNV_PIXEL_YUV8_UYV = 0x02180020,
    IMGCNV_PIXEL_BAYER_RG8 = 0x01080009,
    IMGCNV_PIXEL_BAYER_GB8 = 0x0108000A,
    IMGCNV_PIXEL_BAYER_BG8 = 0x0108000B,
    IMGCNV_PIXEL_BAYER_RG10 = 0x0110000D,
    IMGCNV_PIXEL_BAYER_GB10 = 0x0110000E,
    IMGCNV_PIXEL_BAYER_BG10 = 0x0110000F,
    IMGCNV_PIXEL_BAYER_RG12 = 0x01100011,
    IMGCNV_PIXEL_BAYER_GB12 = 0x01100012,
    IMGCNV_PIXEL_BAYER_BG12 = 0x01100013,
    IMGCNV_PIXEL_BAYER_RG10_PACKED = 0x010C0027,
    IMGCNV_PIXEL_BAYER_GB10_PACKED = 0x010C0028,
    IMGCNV_PIXEL_BAYER_BG10_PACKED = 0x010C0029,
    IMGCNV_PIXEL_BAYER_RG12_PACKED = 0x010C002B,
    IMGCNV_PIXEL_BAYER_GB12_PACKED = 0x010C002C,
    IMGCNV_PIXEL_BAYER_BG12_PACKED = 0x010C002D
};

// Conversions: pSrc holds the image pParam describes; pDst receives *pOutLen bytes (rules above);
// eBayerDemosaic is an IMGCNV_EBayerDemosaic value. pParam is only read.
IMGCNV_EErr IMGCNV_ConvertToMono8_Ex(const unsigned char* pSrc, IMGCNV_SImageDesc* pParam, unsigned char* pDst,
                                     uint32_t* pOutLen, uint32_t eBayerDemosaic);
IMGCNV_EErr IMGCNV_ConvertToRGB24_Ex(const unsigned char* pSrc, IMGCNV_SImageDesc* pParam, unsigned char* pDst,
                                     uint32_t* pOutLen, uint32_t eBayerDemosaic);
IMGCNV_EErr IMGCNV_ConvertToBGR24_Ex(const unsigned char* pSrc, IMGCNV_SImageDesc* pParam, unsigned char* pDst,
                                     uint32_t* pOutLen, uint32_t eBayerDemosaic);
IMGCNV_EErr IMGCNV_ConvertToBGRA32_Ex(const unsigned char* pSrc, IMGCNV_SImageDesc* pParam, unsigned char* pDst,
                                      uint32_t* pOutLen, uint32_t eBayerDemosaic);

// Rotations (clockwise) and flips; the rotations by 90 and 270 swap pParam's width and height.
IMGCNV_EErr IMGCNV_RotationToAngle90(const unsigned char* pSrc, IMGCNV_SImageDesc* pParam, unsigned char* pDst,
                                     uint32_t* pOutLen);
IMGCNV_EErr IMGCNV_RotationToAngle180(const unsigned char* pSrc, IMGCNV_SImageDesc* pParam, unsigned char* pDst,
                                      uint32_t* pOutLen);
IMGCNV_EErr IMGCNV_RotationToAngle270(const unsigned char* pSrc, IMGCNV_SImageDesc* pParam, unsigned char* pDst,
                                      uint32_t* pOutLen);
IMGCNV_EErr IMGCNV_FlipToVertical(const unsigned char* pSrc, IMGCNV_SImageDesc* pParam, unsigned char* pDst,
                                  uint32_t* pOutLen);
IMGCNV_EErr IMGCNV_FlipToHorizontal(const unsigned char* pSrc, IMGCNV_SImageDesc* pParam, unsigned char* pDst,
                                    uint32_t* pOutLen);

#ifdef __cplusplus
}
#endif
