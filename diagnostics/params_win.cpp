// The option lookup over the process's own command line.
#include "diagnostics/params.h"

#include <string>
#include <vector>

#include "runtime/cmdline.h"

namespace winutil {

bool GetParamValue(std::string_view name, int32_t first, int32_t last, std::string& value) {
  int32_t count = ParamCount();
  std::vector<std::string> args;
  args.reserve(count + 1);
  for (int32_t i = 0; i <= count; ++i) args.push_back(ParamStr(i));
  return FindParamValue(args.data(), count + 1, name, first, last, value);
}

}  // namespace winutil
