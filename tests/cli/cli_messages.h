// What korvamon-cli says on a failure: one line "error N: <text of message N>" each.
#pragma once

#include <sstream>
#include <string>

namespace korva::test {

// The "error N" lines of the command's error output, each reduced to its number; a line
// without the message text after it is marked, so a comparison with the numbers fails.
inline std::string messageNumbers(const std::string& err) {
  std::istringstream lines(err);
  std::string line, numbers;
  while (std::getline(lines, line)) {
    if (line.rfind("error ", 0) != 0) continue;
    const std::size_t colon = line.find(": ");
    const bool hasText = colon != std::string::npos && colon + 2 < line.size();
    numbers += line.substr(0, colon) + (hasText ? "" : " <no text>") + "\n";
  }
  return numbers;
}

}  // namespace korva::test
