// FFmpeg's log callback: the layer's contexts to the library's logger, the rest to FFmpeg's default.
#include "VideoRecord/Src/FfmpegLog.h"

#include <cstdarg>
#include <cstring>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

#include "Log/KxLog.h"

namespace VideoRecord::Detail {
namespace {

// Calls of the layer on this thread now; lines logged meanwhile are the layer's.
thread_local int t_callDepth = 0;
// FFmpeg's line formatter keeps whether the next piece starts a line (a line may come in pieces).
thread_local int t_printPrefix = 1;

// The address marks the layer's encoder contexts (their opaque field); it is never dereferenced.
const char kOwnContextTag = 0;

bool isOwnContext(void* avcl)
{
    if (t_callDepth > 0)
        return true;
    if (avcl == nullptr)
        return false;
    // every FFmpeg context starts with its class pointer; only encoder contexts carry our tag
    const AVClass* avClass = *static_cast<const AVClass* const*>(avcl);
    if (avClass != avcodec_get_class())
        return false;
    return static_cast<const AVCodecContext*>(avcl)->opaque == &kOwnContextTag;
}

void logLine(void* avcl, int level, const char* format, va_list args)
{
    if (!isOwnContext(avcl)) {
        av_log_default_callback(avcl, level, format, args);
        return;
    }
    if (level > AV_LOG_ERROR)
        return;
    char line[KXlog4cpp::CKxLog::kMessageBytes];
    av_log_format_line2(avcl, level, format, args, line, sizeof line, &t_printPrefix);
    size_t length = std::strlen(line);
    while (length > 0 && (line[length - 1] == '\n' || line[length - 1] == '\r'))
        line[--length] = '\0';
    if (length > 0)
        KXLOG_ERROR("FFmpeg: %s", line);
}

}  // namespace

void installFfmpegLog()
{
    static std::once_flag s_installed;
    std::call_once(s_installed, [] { av_log_set_callback(&logLine); });
}

void markOwnContext(AVCodecContext& context)
{
    context.opaque = const_cast<char*>(&kOwnContextTag);
}

CFfmpegCallScope::CFfmpegCallScope()
{
    ++t_callDepth;
}

CFfmpegCallScope::~CFfmpegCallScope()
{
    --t_callDepth;
}

}  // namespace VideoRecord::Detail
