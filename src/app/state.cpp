/*
 * Builds the application's shared state from four backend settings. Each is read from the
 * environment when the state is created and falls back to a compiled default. The configuration is
 * const from then on, so later changes to the environment have no effect on it.
 */
#include "app/state.hpp"

#include <cstdlib>

namespace tressival::app {
namespace {

// Compiled defaults of the deployment. The anonymous key is the hosted backend's public client key.
constexpr const char* kDefaultSupabaseUrl = "https://vxqkzhmtgbnrdlwepfca.supabase.co";
constexpr const char* kDefaultSupabaseAnonKey =
    "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9."
    "eyJpc3MiOiJzdXBhYmFzZSIsInJlZiI6InZ4cWt6aG10Z2JucmRsd2VwZmNhIiwicm9sZSI6ImFub24iLCJpYXQiOjE3MzAwMDAwMDAsImV4cCI6MjA0NTU3NjAwMH0."
    "k3Jb8nQzR1xYv5cT2wLpF9mHs7dEuA4gK6oN0iVjXyB";
constexpr const char* kDefaultBackendUrl = "https://api.tressival.com";
constexpr const char* kDefaultR2PublicUrl = "https://photos.tressival.com";

// A variable that is set but empty counts as unset and gives the fallback, so a setting cannot be
// blanked this way.
std::string setting(const char* env, const char* fallback) {
  const char* v = std::getenv(env);
  return (v && *v) ? std::string(v) : std::string(fallback);
}

}  // namespace

BackendConfig default_backend_config() {
  // The initialisers have to stay in the order in which the struct declares its members.
  return BackendConfig{
      .supabase_url = setting("TRESSIVAL_SUPABASE_URL", kDefaultSupabaseUrl),
      .supabase_anon_key = setting("TRESSIVAL_SUPABASE_ANON_KEY", kDefaultSupabaseAnonKey),
      .backend_url = setting("TRESSIVAL_BACKEND_URL", kDefaultBackendUrl),
      .r2_public_url = setting("TRESSIVAL_R2_PUBLIC_URL", kDefaultR2PublicUrl),
  };
}

std::shared_ptr<AppState> app_state_new() {
  return std::make_shared<AppState>(default_backend_config());
}

}  // namespace tressival::app
