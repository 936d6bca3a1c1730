#pragma once

// An RFC 4180 reader over a whole text: records come out in order, a record that cannot be read is
// reported and reading goes on at the next line.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tressival::commands {

struct CsvRecord {
  std::size_t line = 0;  // the line the record ends on, from 1
  std::vector<std::string> fields;
};

struct CsvProblem {
  std::size_t line = 0;
  std::string reason;
};

// Fields keep their spaces; quoted fields may hold commas, quotes (doubled) and line breaks; lines end
// in CR LF or LF; empty lines are skipped; a leading UTF-8 byte-order mark is dropped.
void read_csv(std::string_view text, const std::function<void(CsvRecord&&)>& on_record,
              const std::function<void(CsvProblem&&)>& on_problem);

}  // namespace tressival::commands
