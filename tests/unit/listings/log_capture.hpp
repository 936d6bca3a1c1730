/*
 * Replaces the process-wide default spdlog logger with one that writes to a string, and puts the
 * previous one back on destruction, so nested captures have to end in reverse order.
 */
#pragma once

// Collects what the program logs while it lives, as plain lines.

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <memory>
#include <sstream>
#include <string>

namespace tressival::testing_support {

class LogCapture {
 public:
  LogCapture() : m_previous(spdlog::default_logger()) {
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(m_out);
    // Level and message without a time, so tests can compare whole lines.
    sink->set_pattern("%l %v");
    auto logger = std::make_shared<spdlog::logger>("capture", sink);
    logger->set_level(spdlog::level::trace);
    spdlog::set_default_logger(logger);
  }
  ~LogCapture() { spdlog::set_default_logger(m_previous); }
  std::string text() const { return m_out.str(); }

 private:
  std::shared_ptr<spdlog::logger> m_previous;
  std::ostringstream m_out;
};

}  // namespace tressival::testing_support
