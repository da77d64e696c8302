/*
 * Either throws a Stop or prints and exits, as stopsThrow says; a Stop only points to its stream
 * and line end, which must outlive it.
 */
#include "core/cvnstop.h"

bool stopsThrow = false;

Stop::Stop(const std::string& message, int status, std::ostream& stream, const char* end)
    : std::runtime_error(message)
    , code(status)
    , out(&stream)
    , lineEnd(end)
{
}

void stop(const std::string& message, int status, std::ostream& stream, const char* end)
{
    if (stopsThrow)
        throw Stop(message, status, stream, end);
    stream << message << end << std::flush;
    std::exit(status);
}
