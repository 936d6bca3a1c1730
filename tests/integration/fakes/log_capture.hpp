/*
 * Swaps spdlog's default logger for one that writes to a list in memory, for as long as a
 * `LogCapture` lives. Messages below debug level are dropped.
 */
#pragma once

// Collects the lines the program logs while a test runs.

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tressival::testing {

class LogCapture {
 public:
  LogCapture() : m_sink(std::make_shared<Sink>()), m_previous(spdlog::default_logger()) {
    auto logger = std::make_shared<spdlog::logger>("capture", m_sink);
    logger->set_level(spdlog::level::debug);
    logger->set_pattern("%l %v");
    spdlog::set_default_logger(logger);
  }
  // Restores the logger found at construction, so nested captures must end in reverse order.
  ~LogCapture() { spdlog::set_default_logger(m_previous); }

  // "info [local_ai] ...", "warning [local_ai] ...".
  std::vector<std::string> lines() const { return m_sink->lines(); }
  std::size_t count_containing(const std::string& text) const {
    auto l = lines();
    return static_cast<std::size_t>(
        std::count_if(l.begin(), l.end(), [&](const std::string& s) { return s.find(text) != std::string::npos; }));
  }

 private:
  class Sink : public spdlog::sinks::base_sink<std::mutex> {
   public:
    // Returns a copy made under the lock that base_sink holds while logging, so other threads may
    // log meanwhile.
    std::vector<std::string> lines() {
      std::lock_guard lock(mutex_);
      return m_lines;
    }

   protected:
    // Called by base_sink with `mutex_` already held, so it must not be locked again here.
    void sink_it_(const spdlog::details::log_msg& msg) override {
      spdlog::memory_buf_t buf;
      formatter_->format(msg, buf);
      std::string line(buf.data(), buf.size());
      while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
      m_lines.push_back(std::move(line));
    }
    void flush_() override {}

   private:
    std::vector<std::string> m_lines;
  };

  std::shared_ptr<Sink> m_sink;
  std::shared_ptr<spdlog::logger> m_previous;
};

}  // namespace tressival::testing
