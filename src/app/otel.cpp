/*
 * Sets up and tears down command tracing for the whole process. Settings become an exporter, a
 * processor and a tracer, and the tracer, exporter and log filter are kept in one record behind a
 * mutex. A span made here goes, when it ends, through the processor into the exporter's queue.
 * Starting a span, flushing and shutting down take their own shared_ptr under the lock and do the
 * slower work after releasing it. While no tracer is installed, as before start-up or after
 * shutdown, command spans are disabled.
 */
#include "app/otel.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <mutex>

#include "app/otel_sampler.hpp"
#include "app/otel_trace_context.hpp"

namespace tressival::app {
namespace {

constexpr const char* kCommandSpanTarget = "tressival";

struct Tracing {
  std::shared_ptr<Tracer> tracer;
  std::shared_ptr<OtlpHttpExporter> exporter;
  LogFilter filter = LogFilter::defaults();
};

std::mutex g_mutex;
bool g_initialised = false;
// Never destroyed, so that spans ending during static destruction find it.
Tracing* g_tracing = new Tracing();

Result<void> check_endpoint(const std::string& url) {
  auto scheme_end = url.find("://");
  if (scheme_end == std::string::npos) return err(fmt::format("invalid endpoint URL: {}", url));
  auto scheme = url.substr(0, scheme_end);
  if (scheme != "http" && scheme != "https")
    return err(fmt::format("unsupported endpoint scheme: {}", scheme));
  if (url.size() == scheme_end + 3) return err(fmt::format("invalid endpoint URL: {}", url));
  return {};
}

}  // namespace

void install_tracer(std::shared_ptr<Tracer> tracer, LogFilter filter,
                    std::shared_ptr<OtlpHttpExporter> exporter) {
  // All three parts change under one lock, so command_span cannot pair a new tracer with the old
  // filter.
  std::lock_guard lock(g_mutex);
  g_tracing->tracer = std::move(tracer);
  g_tracing->exporter = std::move(exporter);
  g_tracing->filter = std::move(filter);
}

void configure_log_sink(const OtelSettings& settings) {
  apply_log_colors(settings.colors);
  // NATIVE_LOG filters the tracing side only: the plain sink keeps every information line, the page's
  // own included, whatever the filter says.
  if (auto logger = spdlog::default_logger()) logger->set_level(spdlog::level::info);
}

void init_otel() {
  init_otel(read_otel_settings(process_env), stderr);
}

void init_otel(const OtelSettings& settings, std::FILE* notes) {
  {
    std::lock_guard lock(g_mutex);
    if (g_initialised) return;
    // Set before the work is done, so a second caller returns at once and a refused endpoint is
    // not tried again.
    g_initialised = true;
  }
  // Comes before the key check, so colours and level apply even when tracing stays off.
  configure_log_sink(settings);

  if (settings.api_key.empty()) {
    std::fputs(
        "[otel] HONEYCOMB_API_KEY not set — Native OTel disabled (no tracing subscriber, no OTLP export). "
        "Plain log records still reach the log sink.\n",
        notes);
    std::fflush(notes);
    return;
  }

  if (auto ok = check_endpoint(settings.endpoint); !ok) {
    install_tracer(nullptr, settings.filter);
    spdlog::error("[otel] failed to build OTLP exporter (falling back to fmt-only): {}", ok.error());
    return;
  }

  auto exporter = std::make_shared<OtlpHttpExporter>(OtlpHttpExporter::Options{
      .endpoint = settings.endpoint,
      .headers = {{"x-honeycomb-team", settings.api_key}},
      .resource = {.attributes = {{"service.name", kServiceName},
                                  {"service.version", kPackageVersion},
                                  {"deployment.environment", kDeploymentEnvironment}}},
      .scope_name = kServiceName,
      // A stalled collector costs at most this many queued spans, each given a bounded time.
      .delivery = {.capacity = 2048, .request_timeout = std::chrono::seconds(10), .transport = {}},
  });
  // The exporter is shared: the processor's pointer feeds spans into it, while the one kept in
  // g_tracing lets flush_otel and shutdown_otel reach its queue.
  auto processor = std::make_shared<AsyncOffloadSpanProcessor>(exporter);
  auto tracer =
      std::make_shared<Tracer>(processor, Tracer::Options{.sample_ratio = kTraceSampleRatio, .clock = {}});
  install_tracer(std::move(tracer), settings.filter, std::move(exporter));
  spdlog::info("[otel] initialized — service: {}, version: {}, endpoint: {}", kServiceName, kPackageVersion,
               settings.endpoint);
}

Span command_span(std::string_view name, const std::optional<std::string>& traceparent) {
  std::shared_ptr<Tracer> tracer;
  {
    std::lock_guard lock(g_mutex);
    if (!g_tracing->tracer || !g_tracing->filter.enabled(kCommandSpanTarget, LogLevel::Info)) return Span();
    tracer = g_tracing->tracer;
  }
  std::optional<SpanContext> parent;
  // A malformed value gives no parent, so the command starts a new trace instead of failing.
  if (traceparent && !traceparent->empty()) parent = parse_traceparent(*traceparent);
  return tracer->start_span(std::string(name),
                            {{"rpc.system", "deskshell"}, {"rpc.method", std::string(name)}}, parent);
}

bool flush_otel(std::chrono::milliseconds timeout) {
  std::shared_ptr<OtlpHttpExporter> exporter;
  {
    std::lock_guard lock(g_mutex);
    exporter = g_tracing->exporter;
  }
  // Without an exporter there is nothing to wait for, which counts as success.
  return exporter ? exporter->flush(timeout) : true;
}

void shutdown_otel(std::chrono::milliseconds timeout) {
  std::shared_ptr<OtlpHttpExporter> exporter;
  {
    std::lock_guard lock(g_mutex);
    // Dropping the tracer first stops new spans while the queue is shut down. Spans already
    // started keep the processor, and through it the exporter, alive. A second call finds a null
    // exporter and does nothing.
    g_tracing->tracer.reset();
    exporter = std::move(g_tracing->exporter);
  }
  if (exporter) exporter->shutdown(timeout);
}

}  // namespace tressival::app
