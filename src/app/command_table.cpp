/*
 * Lists the commands the page can call, each row joining a name, a body and the specs for the
 * body's parameters. find_command() searches these rows by name and run_entry() executes the one
 * it finds. A row made with async_command becomes a task on the application's runtime, while a
 * sync_command row runs to its end on the calling thread before invoke_handler() returns. The sync
 * rows take only page arguments and the application handle; the rows that need AppState or
 * BridgeState are all async. Keys the page sends beyond those named in a row are ignored by the
 * argument binding.
 */
#include "app/command_binding.hpp"

#include "commands/config.hpp"
#include "commands/auth.hpp"
#include "commands/features.hpp"
#include "app/diagnostics.hpp"
#include "app/shell_commands.hpp"
#include "commands/listings.hpp"
#include "commands/listing_agent_contacts.hpp"
#include "commands/posting_via_extension.hpp"
#include "commands/posting.hpp"
#include "commands/cross_brokerage_permissions.hpp"
#include "commands/facebook.hpp"
#include "commands/extension_pairing.hpp"
#include "commands/conversations.hpp"
#include "commands/ai.hpp"
#include "local_ai/commands.hpp"

namespace tressival::app {

// The one place that binds the page's command names to their bodies.
std::span<const CommandEntry> command_table() {
  // Specs must stand in the order of the body's parameters, since values are passed by position.
  // The compiler catches a wrong type but not two swapped specs of one type, such as "filename"
  // and "content" in write_evidence_file or "authToken" and "userId" in send_auth_to_extension.
  // Key strings are part of the page's contract: fetch_thread called without threadId answers
  // "invalid args `threadId` for command `fetch_thread`: command fetch_thread missing required key
  // threadId". Names must be unique, because the lookup stops at the first match. Arg<Json> binds
  // the value without naming a record type, which leaves its shape to the body.
  static const CommandEntry table[] = {
      async_command<&commands::get_config>("get_config", StateArg{}),
      async_command<&commands::get_app_info>("get_app_info"),
      async_command<&commands::get_extension_path>("get_extension_path", AppArg{}),
      async_command<&commands::login>("login", StateArg{}, Arg<commands::LoginCredentials>{"credentials"}, OptArg<std::string>{"traceparent"}),
      async_command<&commands::refresh_token>("refresh_token", StateArg{}, Arg<commands::RefreshTokenParams>{"params"}, OptArg<std::string>{"traceparent"}),
      async_command<&commands::signup>("signup", StateArg{}, Arg<commands::SignupCredentials>{"credentials"}),
      async_command<&commands::reset_password>("reset_password", StateArg{}, Arg<commands::ResetPasswordParams>{"params"}),
      async_command<&commands::verify_otp_and_reset>("verify_otp_and_reset", StateArg{}, Arg<commands::VerifyOtpParams>{"params"}),
      async_command<&commands::get_feature_requests>("get_feature_requests", StateArg{}, Arg<commands::GetFeatureRequestsParams>{"params"}),
      async_command<&commands::vote_feature_request>("vote_feature_request", StateArg{}, Arg<commands::VoteFeatureRequestParams>{"params"}),
      async_command<&commands::submit_feature_request>("submit_feature_request", StateArg{}, Arg<commands::SubmitFeatureRequestParams>{"params"}),
      async_command<&commands::submit_feedback>("submit_feedback", StateArg{}, Arg<Json>{"params"}),
      async_command<&commands::get_referral_info>("get_referral_info", StateArg{}, Arg<Json>{"params"}),
      async_command<&commands::get_pipeline_stats>("get_pipeline_stats", StateArg{}, Arg<Json>{"params"}),
      async_command<&run_diagnostic_v2>("run_diagnostic_v2", AppArg{}, StateArg{}, BridgeArg{}),
      async_command<&health_check_v2>("health_check_v2", StateArg{}, BridgeArg{}),
      async_command<&relaunch_app>("relaunch_app", AppArg{}),
      async_command<&install_update>("install_update", AppArg{}),
      async_command<&open_external>("open_external", AppArg{}, Arg<std::string>{"url"}),
      async_command<&open_macos_security_settings>("open_macos_security_settings", AppArg{}),
      async_command<&commands::fetch_listings>("fetch_listings", StateArg{}, AppArg{}, Arg<commands::FetchListingsParams>{"params"}),
      async_command<&commands::fetch_listing_detail>("fetch_listing_detail", StateArg{}, Arg<commands::FetchListingDetailParams>{"params"}),
      async_command<&commands::fetch_facebook_listings>("fetch_facebook_listings", StateArg{}, Arg<commands::FetchFacebookListingsParams>{"params"}),
      async_command<&commands::import_csv>("import_csv", StateArg{}, AppArg{}, Arg<Json>{"params"}),
      async_command<&commands::import_csv_folder>("import_csv_folder", StateArg{}, AppArg{}, Arg<Json>{"params"}),
      sync_command<&commands::lookup_listing_agent_contacts>("lookup_listing_agent_contacts", Arg<std::vector<commands::LookupQuery>>{"queries"}),
      sync_command<&commands::get_listing_agent_contacts_stats>("get_listing_agent_contacts_stats"),
      async_command<&commands::post_one_listing_via_extension>("post_one_listing_via_extension", BridgeArg{}, Arg<commands::PostOneListingViaExtensionParams>{"params"}),
      async_command<&commands::upload_marketplace_photos_v2>("upload_marketplace_photos_v2", BridgeArg{}, Arg<commands::UploadPhotosParams>{"params"}),
      async_command<&commands::cancel_posting_via_extension>("cancel_posting_via_extension", BridgeArg{}, OptArg<std::string>{"reason"}),
      async_command<&commands::get_photo_offset_info>("get_photo_offset_info", StateArg{}, Arg<commands::PhotoOffsetParams>{"params"}),
      async_command<&commands::create_campaign>("create_campaign", StateArg{}, AppArg{}, Arg<Json>{"params"}),
      async_command<&commands::select_photos_folder>("select_photos_folder", AppArg{}),
      async_command<&commands::select_video_file>("select_video_file", AppArg{}),
      sync_command<&commands::fingerprint_photo_v2>("fingerprint_photo_v2", Arg<commands::FingerprintPhotoParams>{"params"}),
      sync_command<&commands::process_photo_v2>("process_photo_v2", Arg<commands::ProcessPhotoParams>{"params"}),
      sync_command<&commands::generate_variants_v2>("generate_variants_v2", Arg<commands::GenerateVariantsParams>{"params"}),
      sync_command<&commands::list_marketplaces_v2>("list_marketplaces_v2"),
      sync_command<&commands::write_permissions_csv>("write_permissions_csv", AppArg{}, Arg<std::string>{"content"}),
      sync_command<&commands::read_permissions_csv>("read_permissions_csv", AppArg{}),
      sync_command<&commands::write_evidence_file>("write_evidence_file", AppArg{}, Arg<std::string>{"filename"}, Arg<std::string>{"content"}),
      sync_command<&commands::read_evidence_file>("read_evidence_file", AppArg{}, Arg<std::string>{"filename"}),
      sync_command<&commands::get_permissions_dir>("get_permissions_dir", AppArg{}),
      async_command<&commands::delete_marketplace_listings>("delete_marketplace_listings", BridgeArg{}, Arg<commands::DeleteListingsParams>{"params"}),
      async_command<&commands::delete_marketplace_listing>("delete_marketplace_listing", BridgeArg{}, Arg<commands::DeleteListingParams>{"params"}),
      async_command<&commands::update_facebook_price>("update_facebook_price", BridgeArg{}, Arg<commands::UpdatePriceParams>{"params"}),
      async_command<&commands::mark_facebook_sold>("mark_facebook_sold", BridgeArg{}, Arg<commands::MarkSoldParams>{"params"}),
      async_command<&commands::renew_facebook_listing>("renew_facebook_listing", BridgeArg{}, Arg<commands::RenewListingParams>{"params"}),
      async_command<&commands::check_fb_session>("check_fb_session", BridgeArg{}),
      async_command<&commands::get_extension_status>("get_extension_status", BridgeArg{}),
      async_command<&commands::list_trusted_extensions>("list_trusted_extensions", BridgeArg{}),
      async_command<&commands::remove_trusted_extension>("remove_trusted_extension", BridgeArg{}, Arg<std::string>{"id"}),
      async_command<&commands::sync_via_extension>("sync_via_extension", BridgeArg{}, Arg<std::vector<std::string>>{"knownIds"}, OptArg<std::string>{"traceparent"}),
      async_command<&commands::send_auth_to_extension>("send_auth_to_extension", BridgeArg{}, Arg<std::string>{"authToken"}, Arg<std::string>{"userId"}),
      async_command<&commands::extension_open_url>("extension_open_url", BridgeArg{}, Arg<std::string>{"url"}),
      async_command<&commands::fetch_thread>("fetch_thread", BridgeArg{}, Arg<std::string>{"threadId"}),
      async_command<&commands::fetch_conversations>("fetch_conversations", BridgeArg{}),
      async_command<&commands::generate_reply>("generate_reply", StateArg{}, Arg<commands::GenerateReplyParams>{"params"}),
      async_command<&commands::match_conversations>("match_conversations", StateArg{}, Arg<commands::MatchConversationsParams>{"params"}),
      async_command<&commands::download_ai_model>("download_ai_model", AppArg{}, StateArg{}),
      async_command<&local_ai::load_model_v2>("load_model_v2", AppArg{}),
      async_command<&commands::generate_campaign_copy>("generate_campaign_copy", StateArg{}, Arg<Json>{"params"}),
      async_command<&local_ai::generate_description_v2>("generate_description_v2", AppArg{}, Arg<local_ai::GenerateDescriptionRequest>{"req"}),
      async_command<&local_ai::generate_open_house_invite_v2>("generate_open_house_invite_v2", AppArg{}, Arg<local_ai::GenerateOpenHouseInviteRequest>{"req"}),
      async_command<&commands::get_ai_status>("get_ai_status", StateArg{}),
      async_command<&commands::set_ai_mode>("set_ai_mode", StateArg{}, Arg<commands::SetAiModeParams>{"params"}),
      async_command<&commands::generate_ai_copy_via_backend>("generate_ai_copy_via_backend", StateArg{}, Arg<commands::GenerateAiCopyParams>{"params"}),
      async_command<&commands::generate_ai_variants>("generate_ai_variants", StateArg{}, Arg<commands::GenerateAiVariantsParams>{"params"}),
      async_command<&commands::generate_neighborhood_info>("generate_neighborhood_info", StateArg{}, Arg<Json>{"params"}),
      async_command<&commands::generate_buyer_agreement>("generate_buyer_agreement", StateArg{}, Arg<Json>{"params"}),
      async_command<&local_ai::get_local_ai_status_v2>("get_local_ai_status_v2", AppArg{}),
      async_command<&local_ai::unload_model_v2>("unload_model_v2", AppArg{}),
      async_command<&local_ai::generate_v2>("generate_v2", AppArg{}, Arg<local_ai::GenerateRequestV2>{"req"}),
      async_command<&local_ai::generate_title_v2>("generate_title_v2", AppArg{}, Arg<local_ai::GenerateTitleRequest>{"req"}),
      async_command<&local_ai::generate_open_house_variants_v2>("generate_open_house_variants_v2", AppArg{}, Arg<local_ai::GenerateOpenHouseVariantsRequest>{"req"}),
      sync_command<&commands::generate_persona_v2>("generate_persona_v2", Arg<commands::GeneratePersonaParams>{"params"}),
  };
  // The array is static, built once on the first call, so the span and the entry pointers that
  // find_command() takes from it stay valid for later calls. The span gets its length from the
  // array type, so a new row needs no count to be updated.
  return table;
}

}  // namespace tressival::app
