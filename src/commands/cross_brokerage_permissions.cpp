#include "commands/cross_brokerage_permissions.hpp"

namespace tressival::commands {

CommandResult write_permissions_csv(std::shared_ptr<app::AppHandle> app, std::string content) {
  (void)app; (void)content;
  return app::not_implemented("write_permissions_csv");
}

CommandResult read_permissions_csv(std::shared_ptr<app::AppHandle> app) {
  (void)app;
  return app::not_implemented("read_permissions_csv");
}

CommandResult write_evidence_file(std::shared_ptr<app::AppHandle> app, std::string filename, std::string content) {
  (void)app; (void)filename; (void)content;
  return app::not_implemented("write_evidence_file");
}

CommandResult read_evidence_file(std::shared_ptr<app::AppHandle> app, std::string filename) {
  (void)app; (void)filename;
  return app::not_implemented("read_evidence_file");
}

CommandResult get_permissions_dir(std::shared_ptr<app::AppHandle> app) {
  (void)app;
  return app::not_implemented("get_permissions_dir");
}

}  // namespace tressival::commands
