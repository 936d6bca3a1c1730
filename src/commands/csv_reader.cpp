/*
 * Drives libcsv in strict mode over a whole text, one physical line per call. The callbacks gather
 * fields and finished records in a Collector, which is emptied into on_record after each line.
 * When a line breaks the format, records already finished are delivered, the problem is reported,
 * the half-built record is dropped and a fresh parser state takes the next line.
 */
#include "commands/csv_reader.hpp"

#include <csv.h>

#include <fmt/format.h>
#include <memory>

namespace tressival::commands {

namespace {

// Spaces are part of a field in RFC 4180; libcsv would trim them.
int no_space(unsigned char) {
  return 0;
}

struct Collector {
  std::vector<std::string> fields;
  std::vector<std::vector<std::string>> done;
};

void on_field(void* data, std::size_t len, void* ctx) {
  auto* c = static_cast<Collector*>(ctx);
  // An empty field still counts: "a,,b" gives three fields, the middle one empty.
  c->fields.emplace_back(data ? static_cast<const char*>(data) : "", data ? len : 0);
}

void on_record_end(int, void* ctx) {
  auto* c = static_cast<Collector*>(ctx);
  c->done.push_back(std::move(c->fields));
  // A moved-from vector has no guaranteed content, so it is cleared before the next record.
  c->fields.clear();
}

// Owns the buffer libcsv allocates; a copy would free it twice.
class Parser {
 public:
  Parser() { reset(); }
  ~Parser() { csv_free(&m_parser); }
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  void reset() {
    // csv_init forgets the old buffer, so it is freed first, except on the constructor's call,
    // when there is none. csv_init also resets the space function, which is why that is set
    // afterwards.
    if (m_live) csv_free(&m_parser);
    csv_init(&m_parser, CSV_STRICT | CSV_STRICT_FINI | CSV_APPEND_NULL);
    csv_set_space_func(&m_parser, no_space);
    m_live = true;
  }
  // False with the reader's reason when the chunk breaks the format.
  bool feed(std::string_view chunk, Collector& c) {
    // csv_parse returns the bytes it consumed; fewer than given means an error.
    return csv_parse(&m_parser, chunk.data(), chunk.size(), on_field, on_record_end, &c) == chunk.size();
  }
  bool finish(Collector& c) { return csv_fini(&m_parser, on_field, on_record_end, &c) == 0; }
  std::string reason() { return csv_strerror(csv_error(&m_parser)); }

 private:
  csv_parser m_parser{};
  bool m_live = false;
};

}  // namespace

void read_csv(std::string_view text, const std::function<void(CsvRecord&&)>& on_record,
              const std::function<void(CsvProblem&&)>& on_problem) {
  // Left in, the mark would become part of the first field, or break a quoted one.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  Parser parser;
  Collector c;
  std::size_t line = 0;
  auto flush = [&] {
    for (auto& fields : c.done) on_record(CsvRecord{line, std::move(fields)});
    c.done.clear();
  };
  // Fed one line at a time so that each record and each problem knows its line.
  while (!text.empty()) {
    ++line;
    auto nl = text.find('\n');
    std::string_view chunk = nl == std::string_view::npos ? text : text.substr(0, nl + 1);
    text.remove_prefix(chunk.size());
    if (!parser.feed(chunk, c)) {
      flush();
      on_problem(CsvProblem{line, parser.reason()});
      c.fields.clear();
      parser.reset();
      continue;
    }
    flush();
  }
  // A last line without a line break becomes a record only here; a quote still open fails instead.
  if (!parser.finish(c)) {
    c.done.clear();
    on_problem(CsvProblem{line, parser.reason()});
    return;
  }
  flush();
}

}  // namespace tressival::commands
