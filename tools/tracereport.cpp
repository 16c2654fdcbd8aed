// tracereport: which traced objects a program left alive, read from its object trace files.
#include <cstdio>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "tracereader/tracereport.h"

using namespace winutil;

namespace {

// The report on standard output as it is made, its lines ended as text files of the system end
// them. On Windows the C runtime's text mode would turn each LF into CR LF too, but it writes
// the text a line or so at a time, which costs more than making the report; so each piece is
// written in binary mode with its CR LF made here.
class ReportOutput {
 public:
  ReportOutput() {
#ifdef _WIN32
    std::fflush(stdout);
    mode_ = _setmode(_fileno(stdout), _O_BINARY);
#endif
  }
  ~ReportOutput() {
    std::fflush(stdout);
#ifdef _WIN32
    if (mode_ != -1) _setmode(_fileno(stdout), mode_);
#endif
  }
  ReportOutput(const ReportOutput&) = delete;
  ReportOutput& operator=(const ReportOutput&) = delete;

  void Write(std::string_view text) {
#ifdef _WIN32
    lines_.clear();
    for (size_t pos = 0; pos < text.size();) {
      const size_t lf = text.find('\n', pos);
      if (lf == std::string_view::npos) {
        lines_.append(text, pos, std::string_view::npos);
        break;
      }
      lines_.append(text, pos, lf - pos).append("\r\n");
      pos = lf + 1;
    }
    text = lines_;
#endif
    std::fwrite(text.data(), 1, text.size(), stdout);
  }

 private:
#ifdef _WIN32
  int mode_ = -1;
  std::string lines_;
#endif
};

}  // namespace

int main(int argc, char** argv) {
  try {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string err;
    int status;
    {
      ReportOutput out;
      status = TraceReportMain(args, [&out](std::string_view piece) { out.Write(piece); }, err);
    }
    std::fwrite(err.data(), 1, err.size(), stderr);
    return status;
  } catch (const std::bad_alloc&) {
    std::fflush(stdout);
    std::fputs("tracereport: out of memory\n", stderr);
    return 2;
  }
}
