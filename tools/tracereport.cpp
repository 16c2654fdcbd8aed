// tracereport: which traced objects a program left alive, read from its object trace files.
#include <cstdio>
#include <string>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "diagnostics/tracereport.h"

using namespace winutil;

namespace {

// The report on standard output, its lines ended as text files of the system end them. On
// Windows the C runtime's text mode would turn each LF into CR LF too, but it writes the text a
// line or so at a time, which costs more than making the report; so the CR LF text is made here
// and written in one piece.
void WriteReport(const std::string& text) {
#ifdef _WIN32
  std::string lines;
  lines.reserve(text.size() + text.size() / 16);
  for (size_t pos = 0; pos < text.size();) {
    const size_t lf = text.find('\n', pos);
    if (lf == std::string::npos) {
      lines.append(text, pos, std::string::npos);
      break;
    }
    lines.append(text, pos, lf - pos).append("\r\n");
    pos = lf + 1;
  }
  std::fflush(stdout);
  const int mode = _setmode(_fileno(stdout), _O_BINARY);
  std::fwrite(lines.data(), 1, lines.size(), stdout);
  std::fflush(stdout);
  if (mode != -1) _setmode(_fileno(stdout), mode);
#else
  std::fwrite(text.data(), 1, text.size(), stdout);
#endif
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string out, err;
  const int status = TraceReportMain(args, out, err);
  WriteReport(out);
  std::fwrite(err.data(), 1, err.size(), stderr);
  return status;
}
