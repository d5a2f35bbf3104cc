// One recording: checks of the open record, encoder and muxer set-up, frame conversion, flush.
#include "VideoRecord/Src/Recorder.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/mathematics.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "ImageConvert/ImageConvert.h"
#include "Log/KxLog.h"
#include "VideoRecord/Src/FfmpegLog.h"
#include "VideoRecord/Src/FrameLayout.h"

namespace VideoRecord::Detail {
namespace {

// Records camera frames into an MP4 or AVI file as H.264 video. open() checks the parameters, then
// sets up the encoder before the output, because the stream description and its time base are
// copied from the opened encoder. write() finds or converts the source pixels, scales them into
// the one 4:2:0 picture, numbers it and passes it to encode(), which moves finished packets to the
// muxer. close() sends a null picture through the same encode() to drain the encoder before the
// trailer is written. Failures inside open() end in release(), which leaves the contexts empty.
constexpr const char* kEncoderName = "libx264";
// inputOneFrame blocks while the encoder is behind, stalling the caller's grab loop: a fast preset keeps
// 1080p at 30 frames per second with room to spare on a loaded machine or a few cores
constexpr const char* kEncoderPreset = "superfast";
// 4:2:0 halves both sides; beyond this H.264 levels end and sizes stop fitting the frame record's u32
constexpr uint32_t kMaxSide = 16384;
// frame rates become a rational of at most this denominator (29.97 is 2997/100)
constexpr int kMaxRateDenominator = 100000;
// the scaler only changes the pixel layout, never the size
constexpr int kScalerFlags = SWS_BILINEAR;

// Null marks an unsupported format. checkOpenParam() turns it into RECORD_UNSUPPORTED, so
// openEncoder() and openOutput() can use the name without testing it again.
const char* muxerName(uint32_t videoFormat)
{
    switch (videoFormat) {
    case RECORD_FORMAT_MP4:
        return "mp4";
    case RECORD_FORMAT_AVI:
        return "avi";
    default:
        return nullptr;
    }
}

// Records a failed FFmpeg call in the log and gives its status.
RECORD_EErr failed(const char* what, int error)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof text);
    KXLOG_ERROR("%s failed: %s", what, text);
    // Only ENOMEM keeps a status of its own; the other FFmpeg codes survive just in the log text.
    return error == AVERROR(ENOMEM) ? RECORD_OUT_OF_MEMORY : RECORD_FAILED;
}

RECORD_EErr fromImageConvert(IMGCNV_EErr status)
{
    switch (status) {
    case IMGCNV_OK:
        return RECORD_OK;
    case IMGCNV_BAD_ARGUMENT:
        return RECORD_BAD_ARGUMENT;
    case IMGCNV_OUT_OF_MEMORY:
        return RECORD_OUT_OF_MEMORY;
    case IMGCNV_UNSUPPORTED:
        return RECORD_UNSUPPORTED;
    default:
        return RECORD_FAILED;
    }
}

// Odd sides are refused because 4:2:0 stores one chroma sample per 2 x 2 pixels: 1080 passes, 1081
// and 0 do not.
bool validSide(uint32_t side)
{
    return side > 0 && side <= kMaxSide && side % 2 == 0;
}

// The record's checks in the documented order; the frame rate as a rational on success.
RECORD_EErr checkOpenParam(const RECORD_SOpenParam& param, AVRational& rate)
{
    if (param.pFilePath == nullptr)
        return RECORD_BAD_ARGUMENT;
    if (muxerName(param.eVideoFormat) == nullptr)
        return RECORD_UNSUPPORTED;
    // This range keeps crfForQuality() between 50.5 and 1.0.
    if (param.nQuality < 1 || param.nQuality > 100)
        return RECORD_BAD_ARGUMENT;
    // Infinity would pass the test against zero, so it needs the finite check.
    if (!std::isfinite(param.fFrameRate) || !(param.fFrameRate > 0.0f))
        return RECORD_BAD_ARGUMENT;
    // av_d2q gives a zero numerator for rates too small and a zero denominator for rates too large
    rate = av_d2q(param.fFrameRate, kMaxRateDenominator);
    if (rate.num <= 0 || rate.den <= 0)
        return RECORD_BAD_ARGUMENT;
    if (!validSide(param.nWidth) || !validSide(param.nHeight))
        return RECORD_BAD_ARGUMENT;
    return RECORD_OK;
}

}  // namespace

void CRecorder::SFormatCloser::operator()(AVFormatContext* context) const
{
    // avformat_free_context() does not close the file, so an open one is closed here first. After
    // close() has closed it, pb is null and this step is skipped.
    if (context->pb != nullptr && (context->oformat->flags & AVFMT_NOFILE) == 0)
        avio_closep(&context->pb);
    avformat_free_context(context);
}

void CRecorder::SCodecCloser::operator()(AVCodecContext* context) const
{
    // FFmpeg nulls the pointer it is given, which here is only the parameter's copy.
    avcodec_free_context(&context);
}

void CRecorder::SFrameCloser::operator()(AVFrame* frame) const
{
    av_frame_free(&frame);
}

void CRecorder::SPacketCloser::operator()(AVPacket* packet) const
{
    av_packet_free(&packet);
}

void CRecorder::SScalerCloser::operator()(SwsContext* scaler) const
{
    sws_freeContext(scaler);
}

CRecorder::CRecorder() = default;

CRecorder::~CRecorder() = default;

// Maps quality linearly to x264's scale, where lower numbers mean better pictures: 1 gives 50.5,
// 50 gives 26.0 and 100 gives 1.0. Dividing by 2.0 rather than 2 keeps the half steps of odd
// qualities.
double CRecorder::crfForQuality(uint32_t quality)
{
    return 51.0 - quality / 2.0;
}

RECORD_EErr CRecorder::open(const RECORD_SOpenParam& param)
{
    AVRational rate{0, 1};
    RECORD_EErr status = checkOpenParam(param, rate);
    if (status == RECORD_OK)
        status = openEncoder(param, rate.num, rate.den);
    if (status == RECORD_OK)
        status = openOutput(param, rate.num, rate.den);
    // The steps return early and leave what they made in the members; this is the one place that
    // frees it.
    if (status != RECORD_OK)
        release();
    return status;
}

// Sets every encoder field before avcodec_open2(), which reads them when it starts libx264;
// changes to size, time base or flags after that would come too late.
RECORD_EErr CRecorder::openEncoder(const RECORD_SOpenParam& param, int rateNum, int rateDen)
{
    const AVCodec* codec = avcodec_find_encoder_by_name(kEncoderName);
    if (codec == nullptr) {
        KXLOG_ERROR("no encoder named [%s]", kEncoderName);
        return RECORD_UNSUPPORTED;
    }
    m_encoder.reset(avcodec_alloc_context3(codec));
    m_picture.reset(av_frame_alloc());
    m_packet.reset(av_packet_alloc());
    if (!m_encoder || !m_picture || !m_packet)
        return RECORD_OUT_OF_MEMORY;
    m_width = param.nWidth;
    m_height = param.nHeight;
    AVCodecContext& encoder = *m_encoder;
    markOwnContext(encoder);
    encoder.width = static_cast<int>(param.nWidth);
    encoder.height = static_cast<int>(param.nHeight);
    encoder.pix_fmt = AV_PIX_FMT_YUV420P;
    // The time base is the inverse of the rate, so one tick is one frame: at 25 frames per second
    // it is 1/25 s, and m_nextPts can simply count frames.
    encoder.time_base = AVRational{rateDen, rateNum};
    encoder.framerate = AVRational{rateNum, rateDen};
    encoder.color_range = AVCOL_RANGE_MPEG;
    encoder.colorspace = AVCOL_SPC_SMPTE170M;
    encoder.thread_count = 0;  // the encoder picks its threads for the machine
    const AVOutputFormat* muxer = av_guess_format(muxerName(param.eVideoFormat), nullptr, nullptr);
    if (muxer == nullptr) {
        KXLOG_ERROR("no muxer named [%s]", muxerName(param.eVideoFormat));
        return RECORD_UNSUPPORTED;
    }
    // Such a muxer wants the H.264 parameter sets once in the file header instead of in the
    // stream, and the encoder must know this before it is opened.
    if ((muxer->flags & AVFMT_GLOBALHEADER) != 0)
        encoder.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // AVI keeps no presentation times: without B-frames the stored order is the presentation order
    if (param.eVideoFormat == RECORD_FORMAT_AVI)
        encoder.max_b_frames = 0;
    char crf[16];
    std::snprintf(crf, sizeof crf, "%.1f", crfForQuality(param.nQuality));
    AVDictionary* options = nullptr;
    av_dict_set(&options, "preset", kEncoderPreset, 0);
    av_dict_set(&options, "crf", crf, 0);
    const int error = avcodec_open2(&encoder, codec, &options);
    // avcodec_open2() leaves the entries it did not use in the dictionary, so it is freed before
    // the error is looked at, on success and failure alike.
    av_dict_free(&options);
    if (error < 0)
        return failed("opening the encoder", error);
    // av_frame_get_buffer() works out the planes from these three fields, so they must be set
    // first; the 0 lets FFmpeg choose the alignment.
    m_picture->format = AV_PIX_FMT_YUV420P;
    m_picture->width = encoder.width;
    m_picture->height = encoder.height;
    const int bufferError = av_frame_get_buffer(m_picture.get(), 0);
    return bufferError < 0 ? failed("allocating the picture", bufferError) : RECORD_OK;
}

RECORD_EErr CRecorder::openOutput(const RECORD_SOpenParam& param, int rateNum, int rateDen)
{
    AVFormatContext* made = nullptr;
    int error = avformat_alloc_output_context2(&made, nullptr, muxerName(param.eVideoFormat), nullptr);
    // A null context without an error code is reported as lack of memory.
    if (error < 0 || made == nullptr)
        return failed("making the muxer", error < 0 ? error : AVERROR(ENOMEM));
    // Owned from here on, so the returns below need no clean-up of their own.
    m_format.reset(made);
    AVFormatContext& format = *m_format;
    // whatever the muxer itself opens is a local file too
    format.protocol_whitelist = av_strdup("file");
    m_stream = avformat_new_stream(&format, nullptr);
    if (format.protocol_whitelist == nullptr || m_stream == nullptr)
        return RECORD_OUT_OF_MEMORY;
    // Copies size, format and the encoder's global header data, which exists only once the encoder
    // is open.
    error = avcodec_parameters_from_context(m_stream->codecpar, m_encoder.get());
    if (error < 0)
        return failed("describing the stream", error);
    // Only a wish: avformat_write_header() may replace it with a finer time base, which is why
    // encode() rescales every packet.
    m_stream->time_base = m_encoder->time_base;
    m_stream->avg_frame_rate = AVRational{rateNum, rateDen};
    // "file:" makes every path a local one: "pipe:1" or "tcp://..." never name a protocol
    const std::string url = std::string("file:") + param.pFilePath;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    error = avio_open2(&format.pb, url.c_str(), AVIO_FLAG_WRITE, nullptr, &options);
    av_dict_free(&options);
    if (error < 0)
        return failed(("creating the video file [" + std::string(param.pFilePath) + "]").c_str(), error);
    error = avformat_write_header(&format, nullptr);
    if (error < 0)
        return failed("writing the file header", error);
    // Set only after the header succeeded, since av_write_trailer() may be called only then;
    // close() goes by this flag.
    m_headerWritten = true;
    return RECORD_OK;
}

RECORD_EErr CRecorder::write(const RECORD_SFrameParam& param)
{
    const uint8_t* source = nullptr;
    int stride = 0;
    int scalerFormat = AV_PIX_FMT_NONE;
    RECORD_EErr status = sourcePlane(param, source, stride, scalerFormat);
    if (status != RECORD_OK)
        return status;
    const int width = static_cast<int>(m_width), height = static_cast<int>(m_height);
    // sws_getCachedContext() returns the same scaler while the format stays the same, or frees it
    // and makes another. The pointer therefore leaves m_scaler before the call; otherwise reset()
    // could free it a second time.
    m_scaler.reset(sws_getCachedContext(m_scaler.release(), width, height, static_cast<AVPixelFormat>(scalerFormat),
                                        width, height, AV_PIX_FMT_YUV420P, kScalerFlags, nullptr, nullptr, nullptr));
    if (!m_scaler) {
        KXLOG_ERROR("no scaler from pixel format %d", scalerFormat);
        return RECORD_FAILED;
    }
    // the encoder may still hold the last picture
    const int error = av_frame_make_writable(m_picture.get());
    if (error < 0)
        return failed("making the picture writable", error);
    // The recordable formats are all packed, so only the first plane is used.
    const uint8_t* const planes[4] = {source, nullptr, nullptr, nullptr};
    const int strides[4] = {stride, 0, 0, 0};
    sws_scale(m_scaler.get(), planes, strides, 0, height, m_picture->data, m_picture->linesize);
    // Counted only after the conversion, so a frame refused earlier leaves no gap: if the third
    // frame is rejected, the next good one still gets number 2.
    m_picture->pts = m_nextPts++;
    return encode(m_picture.get());
}

RECORD_EErr CRecorder::sourcePlane(const RECORD_SFrameParam& param, const uint8_t*& source, int& stride,
                                   int& scalerFormat)
{
    SFrameLayout layout;
    if (!lookupFrameLayout(param.ePixelFormat, layout))
        return RECORD_UNSUPPORTED;
    // Data longer than needed is accepted. A 640 x 480 BGR8 frame without padding needs 640 x 3 x
    // 480 = 921600 bytes.
    const uint64_t needed = requiredFrameBytes(layout, m_width, m_height, param.nPaddingX, param.nPaddingY);
    // Computed in 64 bits because a large padding could exceed an int before the check below: 1920
    // pixels of BGR8 with 64 bytes of padding give 5824.
    const uint64_t line = uint64_t{m_width} * layout.bytesPerPixel + param.nPaddingX;
    // the scaler takes an int stride
    if (param.nDataLen < needed || line > INT32_MAX)
        return RECORD_BAD_ARGUMENT;
    scalerFormat = layout.scalerFormat;
    if (!layout.toBgr) {
        // No copy is made: the scaler reads the caller's buffer directly, padding skipped through
        // the stride.
        source = param.pData;
        stride = static_cast<int>(line);
        return RECORD_OK;
    }
    // even heights only: the conversion writes exactly width x height x 3 bytes
    m_bgr.resize(size_t{m_width} * m_height * 3);
    IMGCNV_SImageDesc desc{m_width, m_height, param.nPaddingX, param.nPaddingY, param.nDataLen, param.ePixelFormat};
    uint32_t length = 0;
    const IMGCNV_EErr converted =
        IMGCNV_ConvertToBGR24_Ex(param.pData, &desc, m_bgr.data(), &length, IMGCNV_BAYER_BILINEAR);
    if (converted != IMGCNV_OK) {
        KXLOG_ERROR("converting pixel format 0x%x to BGR8 failed: %d", param.ePixelFormat, converted);
        return fromImageConvert(converted);
    }
    // Valid until the next converted frame or release(). The rows are packed without the input's
    // padding, so the stride is width x 3, for example 5760 for 1920 pixels.
    source = m_bgr.data();
    stride = static_cast<int>(m_width * 3);
    return RECORD_OK;
}

RECORD_EErr CRecorder::encode(AVFrame* picture)
{
    // A frame need not yield a packet at once, and one call may yield several. Each successful
    // call empties the encoder until it asks for more input, so the next send finds room.
    int error = avcodec_send_frame(m_encoder.get(), picture);
    if (error < 0)
        return failed("encoding a frame", error);
    // bounded: each round takes one packet the encoder already holds
    for (;;) {
        error = avcodec_receive_packet(m_encoder.get(), m_packet.get());
        if (error == AVERROR(EAGAIN) || error == AVERROR_EOF)
            return RECORD_OK;
        if (error < 0)
            return failed("taking an encoded packet", error);
        // With a 1/25 encoder tick and a 1/12800 stream tick, frame 3 moves from 3 to 1536.
        av_packet_rescale_ts(m_packet.get(), m_encoder->time_base, m_stream->time_base);
        m_packet->stream_index = m_stream->index;
        // The muxer takes over the packet's data and leaves m_packet blank, even on failure, so it
        // can be reused without an unref.
        error = av_interleaved_write_frame(m_format.get(), m_packet.get());
        if (error < 0)
            return failed("writing a packet", error);
    }
}

RECORD_EErr CRecorder::close()
{
    RECORD_EErr status = RECORD_OK;
    if (m_headerWritten) {
        // Delayed frames must reach the muxer before the trailer completes the file.
        status = encode(nullptr);
        const int error = av_write_trailer(m_format.get());
        if (error < 0 && status == RECORD_OK)
            status = failed("writing the file trailer", error);
        m_headerWritten = false;
    }
    if (m_format && m_format->pb != nullptr) {
        // Closed here rather than left to SFormatCloser, whose result is lost: the last buffered
        // bytes are written now, and a full disk may show only at this point.
        const int error = avio_closep(&m_format->pb);
        if (error < 0 && status == RECORD_OK)
            status = failed("closing the file", error);
    }
    release();
    return status;
}

void CRecorder::release()
{
    // The encoder goes first, as in the destructor's member order, so its threads have ended
    // before the muxer is freed.
    m_encoder.reset();
    m_format.reset();
    // It pointed into the muxer context just freed.
    m_stream = nullptr;
    m_scaler.reset();
    m_picture.reset();
    m_packet.reset();
    m_bgr = {};
    m_headerWritten = false;
}

}  // namespace VideoRecord::Detail
