#pragma once

// The directory of listing agents: built once from the table carried in the program, then only read.

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "commands/listing_agent_contacts.hpp"

namespace tressival::commands {

// One record of the agent table, its columns matched by header name.
struct CsvRow {
  std::string license_number;
  std::string first_name;
  std::string last_name;
  std::string brokerage_name;
  std::string brokerage_domain;
  std::string normalized_name;
  std::string normalized_brokerage;
  std::string email;
  std::string email_source;
  std::string email_tier;
};

class AgentContactsIndex {
 public:
  // Records that cannot be read are logged and skipped; a build always succeeds.
  static AgentContactsIndex build(std::string_view csv_text);

  ContactLookupResult resolve(const LookupQuery& query) const;
  AgentContactsStats stats() const;

 private:
  struct Key {
    std::string name;
    std::string brokerage;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const;
  };
  struct Entry {
    AgentContact contact;
    bool collision = false;
  };
  std::unordered_map<Key, Entry, KeyHash> m_entries;
  std::size_t m_collision_keys = 0;
};

// The table's records in order; problems go to `on_problem` (the reader's or the deserializer's text).
std::vector<CsvRow> read_agent_table(std::string_view csv_text,
                                     const std::function<void(std::string reason)>& on_problem);

// The directory built from the embedded table at the first call; later calls wait for that build.
const AgentContactsIndex& agent_contacts_index();

// The agent table built into the program (see src/commands/module.cmake).
std::string_view embedded_agent_table();

}  // namespace tressival::commands
