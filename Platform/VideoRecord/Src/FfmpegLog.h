// Routing of FFmpeg's process-wide log callback: the layer's lines to the library's logger.
#pragma once

struct AVCodecContext;

namespace VideoRecord::Detail {

// Installs the layer's callback once per process (any thread, any number of times). Lines of the layer's
// contexts go to the library's logger at error level, FFmpeg errors and worse only; every other line goes
// to FFmpeg's default callback unchanged.
void installFfmpegLog();

// Marks an encoder context as the layer's, so that lines its encoder threads log count as the layer's.
void markOwnContext(AVCodecContext& context);

// While one lives on a thread, every FFmpeg line that thread logs is the layer's: the layer calls FFmpeg
// only inside such a scope. Nests.
class CFfmpegCallScope
{
public:
    CFfmpegCallScope();
    ~CFfmpegCallScope();
    CFfmpegCallScope(const CFfmpegCallScope&) = delete;
    CFfmpegCallScope& operator=(const CFfmpegCallScope&) = delete;
};

}  // namespace VideoRecord::Detail
