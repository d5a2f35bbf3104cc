// One recording: the muxer, the encoder, the scaler and the picture being filled.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "VideoRecord/VideoRecord.h"

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct AVStream;
struct SwsContext;

namespace VideoRecord::Detail {

// Owns:      the FFmpeg contexts of one recording and the file they write; the encoder's worker threads
//            (libx264's own, started by open and joined when the encoder context is freed).
// Calls in:  one thread at a time; the layer's entry functions call only inside a CFfmpegCallScope.
// Calls out: FFmpeg only.
// Locks:     none; recordings share nothing.
class CRecorder
{
public:
    CRecorder();
    // Frees what is left without flushing: a recording closed by close() has nothing left.
    ~CRecorder();
    CRecorder(const CRecorder&) = delete;
    CRecorder& operator=(const CRecorder&) = delete;

    // Statuses as openRecord documents them; on failure everything made so far is freed.
    RECORD_EErr open(const RECORD_SOpenParam& param);
    // Statuses as inputOneFrame documents them (the handle and data pointers are checked by the caller).
    RECORD_EErr write(const RECORD_SFrameParam& param);
    // Flushes, writes the trailer and frees; the first failure is returned, the rest still done.
    RECORD_EErr close();

    // The encoder's constant rate factor for a quality of 1 to 100.
    static double crfForQuality(uint32_t quality);

private:
    struct SFormatCloser
    {
        void operator()(AVFormatContext* context) const;
    };
    struct SCodecCloser
    {
        void operator()(AVCodecContext* context) const;
    };
    struct SFrameCloser
    {
        void operator()(AVFrame* frame) const;
    };
    struct SPacketCloser
    {
        void operator()(AVPacket* packet) const;
    };
    struct SScalerCloser
    {
        void operator()(SwsContext* scaler) const;
    };

    RECORD_EErr openEncoder(const RECORD_SOpenParam& param, int rateNum, int rateDen);
    RECORD_EErr openOutput(const RECORD_SOpenParam& param, int rateNum, int rateDen);
    // Points source and stride at the frame's pixels as the scaler reads them, converting RGB8 and Bayer.
    RECORD_EErr sourcePlane(const RECORD_SFrameParam& param, const uint8_t*& source, int& stride, int& scalerFormat);
    // Hands the picture (null: end of stream) to the encoder and writes every packet it gives back.
    RECORD_EErr encode(AVFrame* picture);
    void release();

    uint32_t m_width = 0;
    uint32_t m_height = 0;
    int64_t m_nextPts = 0;  // frames count in the encoder's time base, one tick per frame
    bool m_headerWritten = false;
    AVStream* m_stream = nullptr;  // owned by m_format
    std::vector<uint8_t> m_bgr;    // the last RGB8 or Bayer frame as BGR8
    std::unique_ptr<SwsContext, SScalerCloser> m_scaler;
    std::unique_ptr<AVFrame, SFrameCloser> m_picture;
    std::unique_ptr<AVPacket, SPacketCloser> m_packet;
    // declared last, freed first: the encoder's threads end before the muxer goes
    std::unique_ptr<AVFormatContext, SFormatCloser> m_format;
    std::unique_ptr<AVCodecContext, SCodecCloser> m_encoder;
};

}  // namespace VideoRecord::Detail
