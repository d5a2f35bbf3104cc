// Test helpers for the recording layer: a recorded file read back with FFmpeg, captures.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include "Platform/VideoRecord/Recording.h"

namespace Dadad::Test::Video {

// What a file holds, as libavformat and libavcodec read it.
struct SVideoFile
{
    bool opened = false;
    unsigned streams = 0;
    AVCodecID codec = AV_CODEC_ID_NONE;
    int width = 0, height = 0;
    double frameRate = 0;                        // the stream's average frame rate
    std::vector<double> seconds;                 // presentation time of each decoded frame, in decoding order
    std::vector<std::vector<uint8_t>> pictures;  // each decoded frame in the asked pixel format, packed
};

// Reads the local file path (never a protocol) and decodes every frame; pictures only when asked.
inline SVideoFile readVideo(const std::string& path, AVPixelFormat pictureFormat = AV_PIX_FMT_NONE)
{
    SVideoFile file;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, ("file:" + path).c_str(), nullptr, nullptr) < 0)
        return file;
    if (avformat_find_stream_info(format, nullptr) < 0) {
        avformat_close_input(&format);
        return file;
    }
    file.opened = true;
    file.streams = format->nb_streams;
    AVStream* stream = format->streams[0];
    file.codec = stream->codecpar->codec_id;
    file.width = stream->codecpar->width;
    file.height = stream->codecpar->height;
    file.frameRate = av_q2d(stream->avg_frame_rate);
    const AVCodec* codec = avcodec_find_decoder(file.codec);
    AVCodecContext* decoder = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(decoder, stream->codecpar);
    SwsContext* scaler = nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    if (avcodec_open2(decoder, codec, nullptr) == 0) {
        auto drain = [&] {
            while (avcodec_receive_frame(decoder, frame) == 0) {
                file.seconds.push_back(frame->best_effort_timestamp * av_q2d(stream->time_base));
                if (pictureFormat != AV_PIX_FMT_NONE) {
                    scaler = sws_getCachedContext(
                        scaler, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), frame->width,
                        frame->height, pictureFormat, SWS_BILINEAR, nullptr, nullptr, nullptr);
                    const int bytes = av_image_get_buffer_size(pictureFormat, frame->width, frame->height, 1);
                    std::vector<uint8_t> picture(static_cast<size_t>(bytes));
                    uint8_t* planes[4] = {};
                    int strides[4] = {};
                    av_image_fill_arrays(planes, strides, picture.data(), pictureFormat, frame->width, frame->height,
                                         1);
                    sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, planes, strides);
                    file.pictures.push_back(std::move(picture));
                }
                av_frame_unref(frame);
            }
        };
        // bounded by the file: each round reads one packet
        while (av_read_frame(format, packet) == 0) {
            if (packet->stream_index == 0)
                avcodec_send_packet(decoder, packet);
            av_packet_unref(packet);
            drain();
        }
        avcodec_send_packet(decoder, nullptr);
        drain();
    }
    sws_freeContext(scaler);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
    avformat_close_input(&format);
    return file;
}

// Peak signal-to-noise ratio of two pictures of equal size, in dB (99 when equal).
inline double psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    if (a.size() != b.size() || a.empty())
        return 0;
    double squares = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const double d = double(a[i]) - double(b[i]);
        squares += d * d;
    }
    if (squares == 0)
        return 99;
    return 10 * std::log10(255.0 * 255.0 * double(a.size()) / squares);
}

// A directory of the test's own under /tmp, removed with its files by the destructor.
class CTempDir
{
public:
    CTempDir()
    {
        char pattern[] = "/tmp/dadad-video-XXXXXX";
        if (mkdtemp(pattern) != nullptr)
            m_path = pattern;
    }
    ~CTempDir()
    {
        if (!m_path.empty())
            std::system(("rm -rf '" + m_path + "'").c_str());
    }
    CTempDir(const CTempDir&) = delete;
    CTempDir& operator=(const CTempDir&) = delete;
    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// Sends a file descriptor (1 or 2) to a file while it lives; text() gives what arrived so far.
class CFdCapture
{
public:
    CFdCapture(int fd, const std::string& path)
        : m_fd(fd)
        , m_path(path)
    {
        std::fflush(nullptr);
        m_saved = dup(fd);
        const int target = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(target, fd);
        ::close(target);
    }
    ~CFdCapture() { restore(); }
    CFdCapture(const CFdCapture&) = delete;
    CFdCapture& operator=(const CFdCapture&) = delete;

    void restore()
    {
        if (m_saved < 0)
            return;
        std::fflush(nullptr);
        dup2(m_saved, m_fd);
        ::close(m_saved);
        m_saved = -1;
    }
    std::string text() const
    {
        std::fflush(nullptr);
        std::string content;
        if (FILE* file = std::fopen(m_path.c_str(), "rb")) {
            char buffer[4096];
            size_t got = 0;
            while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
                content.append(buffer, got);
            std::fclose(file);
        }
        return content;
    }

private:
    int m_fd;
    std::string m_path;
    int m_saved = -1;
};

}  // namespace Dadad::Test::Video
