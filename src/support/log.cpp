/*
 * Sets up the process-wide spdlog logger, which writes to standard error.
 */
#include "support/log.hpp"

#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

namespace tressival::support {

void init_logging(const LogOptions& options) {
  auto sink = std::make_shared<spdlog::sinks::stderr_color_sink_mt>(
      options.color ? spdlog::color_mode::automatic : spdlog::color_mode::never);
  auto logger = std::make_shared<spdlog::logger>("tressival", sink);
  logger->set_pattern("%^%l%$ %v");
  logger->set_level(options.level);
  // Warnings and worse are flushed at once, so they are not left in a buffer if the program dies
  // soon after.
  logger->flush_on(spdlog::level::warn);
  spdlog::set_default_logger(logger);
}

}  // namespace tressival::support
