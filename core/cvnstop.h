// The one way the library stops on bad input or an internal fault. The
// command line ends the process with the stop's status, as a tool should; a
// host program or a fuzz target asks for the stop to be thrown instead.
#ifndef CVN_STOP_H
#define CVN_STOP_H

#include <cstdlib>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>

// A stop thrown to the host: its message, the stream the process would have
// written it to (followed by its end) and the status it would have ended with.
class Stop : public std::runtime_error {
public:
    explicit Stop(const std::string& message, int status = EXIT_FAILURE, std::ostream& stream = std::cerr,
        const char* end = "\n");
    int status() const { return code; }
    std::ostream& stream() const { return *out; }
    const char* end() const { return lineEnd; }

private:
    int code;
    std::ostream* out;
    const char* lineEnd;
};

// False (the start value, and the command line's): a stop writes its message
// and its end, flushes, and ends the process. True: it throws Stop.
extern bool stopsThrow;

// The text of a message made of several pieces, as a stream writes them.
template <typename... Pieces>
std::string stopText(const Pieces&... pieces)
{
    std::ostringstream os;
    (os << ... << pieces);
    return os.str();
}

[[noreturn]] void stop(const std::string& message, int status = EXIT_FAILURE, std::ostream& stream = std::cerr,
    const char* end = "\n");

#endif
