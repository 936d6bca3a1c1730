// Turns the built page (a folder) into C++ constants: brotli-compressed bodies (identical files stored
// once), a perfect-hash index over the request paths, and the CSP hash of every script, computed over
// the uncompressed file.
//
//   tressival-gen-assets --input DIR --output FILE.cpp

#include <brotli/encode.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "deskshell/perfect_hash.hpp"

namespace fs = std::filesystem;
namespace phf = deskshell::phf;

namespace {

struct File {
  std::string key;
  std::string content;
  std::size_t blob = 0;
};

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  if (!in && !in.eof()) throw std::runtime_error("cannot read " + p.string());
  return ss.str();
}

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

bool is_text(std::string_view key) {
  for (auto ext : {".html", ".js", ".mjs", ".css", ".svg", ".json", ".txt", ".map", ".xml", ".webmanifest"})
    if (ends_with(key, ext)) return true;
  return false;
}

std::string compress(const std::string& content, bool text) {
  std::string out(BrotliEncoderMaxCompressedSize(content.size()) + 16, '\0');
  size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW,
                             text ? BROTLI_MODE_TEXT : BROTLI_MODE_GENERIC, content.size(),
                             reinterpret_cast<const uint8_t*>(content.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data())))
    throw std::runtime_error("brotli compression failed");
  out.resize(size);
  return out;
}

// 'sha256-<standard base64 with padding>' over the given bytes.
std::string csp_hash(std::string_view bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  unsigned char b64[64];
  const int n = EVP_EncodeBlock(b64, digest, SHA256_DIGEST_LENGTH);
  return "'sha256-" + std::string(reinterpret_cast<char*>(b64), static_cast<std::size_t>(n)) + "'";
}

// The bodies of the inline <script> elements of a page (those without a src attribute).
std::vector<std::string> inline_scripts(const std::string& html) {
  std::vector<std::string> out;
  std::string lower = html;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  std::size_t pos = 0;
  while ((pos = lower.find("<script", pos)) != std::string::npos) {
    const std::size_t tag_end = lower.find('>', pos);
    if (tag_end == std::string::npos) break;
    const std::size_t close = lower.find("</script", tag_end);
    if (close == std::string::npos) break;
    const std::string tag = lower.substr(pos, tag_end - pos);
    if (tag.find(" src=") == std::string::npos && tag.find("\tsrc=") == std::string::npos &&
        tag.find("\nsrc=") == std::string::npos)
      out.push_back(html.substr(tag_end + 1, close - tag_end - 1));
    pos = close;
  }
  return out;
}

// A C++ string literal; printable characters as they are, everything else as three-digit octal, so no
// escape can swallow the character after it.
void write_literal(std::ostream& out, std::string_view bytes) {
  std::size_t column = 0;
  out << "\n    \"";
  for (unsigned char c : bytes) {
    if (column >= 100) {
      out << "\"\n    \"";
      column = 0;
    }
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '?') {
      out << static_cast<char>(c);
      ++column;
    } else {
      char buf[5];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out << buf;
      column += 4;
    }
  }
  out << '"';
}

std::string cpp_literal(std::string_view s) {
  std::ostringstream ss;
  write_literal(ss, s);
  std::string t = ss.str();
  return t.substr(5);  // drop the line break and indentation of a long literal
}

const char* key_bytes_name(phf::KeyBytes bytes) {
  return bytes == phf::KeyBytes::Sampled ? "deskshell::phf::KeyBytes::Sampled"
                                         : "deskshell::phf::KeyBytes::All";
}

int usage() {
  std::cerr << "usage: tressival-gen-assets --input DIR --output FILE.cpp\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path input;
  fs::path output;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view flag = argv[i];
    if (flag == "--input") {
      input = argv[i + 1];
    } else if (flag == "--output") {
      output = argv[i + 1];
    } else {
      return usage();
    }
  }
  if (input.empty() || output.empty()) return usage();

  try {
    if (!fs::is_directory(input)) throw std::runtime_error("no such folder: " + input.string());
    std::vector<File> files;
    for (const auto& e : fs::recursive_directory_iterator(input)) {
      if (!e.is_regular_file()) continue;
      files.push_back(File{"/" + fs::relative(e.path(), input).generic_string(), read_all(e.path())});
    }
    std::sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.key < b.key; });
    if (std::none_of(files.begin(), files.end(), [](const File& f) { return f.key == "/index.html"; }))
      throw std::runtime_error("the page has no /index.html: " + input.string());

    // Identical files share one compressed body.
    std::map<std::string, std::size_t> blob_of_content;
    std::vector<std::string> blobs;
    for (auto& f : files) {
      auto [it, fresh] = blob_of_content.emplace(f.content, blobs.size());
      if (fresh) blobs.push_back(compress(f.content, is_text(f.key)));
      f.blob = it->second;
    }

    std::vector<std::string> script_hashes;
    std::vector<std::pair<std::string, std::vector<std::string>>> pages;
    for (const auto& f : files) {
      if (ends_with(f.key, ".js") || ends_with(f.key, ".mjs")) script_hashes.push_back(csp_hash(f.content));
      if (ends_with(f.key, ".html")) {
        std::vector<std::string> hashes;
        for (const auto& s : inline_scripts(f.content)) hashes.push_back(csp_hash(s));
        pages.emplace_back(f.key, std::move(hashes));
      }
    }

    std::vector<std::string_view> keys;
    for (const auto& f : files) keys.push_back(f.key);
    auto layout = phf::build(keys);
    std::vector<std::string_view> page_keys;
    for (const auto& p : pages) page_keys.push_back(p.first);
    auto page_layout = phf::build(page_keys);
    if (!layout || !page_layout) throw std::runtime_error("no perfect hash found");

    std::ostringstream out;
    out << "// Generated by tressival-gen-assets from the built page; do not edit.\n"
        << "#include \"configuration/embedded_assets.hpp\"\n\n"
        << "namespace tressival::configuration {\nnamespace {\n\n"
        << "using deskshell::CspHash;\nusing deskshell::CspHashKind;\n\n";
    std::size_t compressed_total = 0;
    std::size_t plain_total = 0;
    for (std::size_t i = 0; i < blobs.size(); ++i) {
      out << "constexpr char kBlob" << i << "[] =";
      write_literal(out, blobs[i]);
      out << ";\n";
      compressed_total += blobs[i].size();
    }
    for (const auto& f : files) plain_total += f.content.size();
    out << "\nconstexpr deskshell::AssetEntry kEntries[] = {\n";
    for (std::size_t s = 0; s < files.size(); ++s) {
      const File& f = files[layout->slots[s]];
      out << "    {" << cpp_literal(f.key) << ", {kBlob" << f.blob << ", " << blobs[f.blob].size() << "}},\n";
    }
    out << "};\n\nconstexpr deskshell::phf::Displacement kDisplacements[] = {\n";
    for (const auto& d : layout->displacements) out << "    {" << d.d1 << "u, " << d.d2 << "u},\n";
    out << "};\n\n";
    if (!script_hashes.empty()) {
      out << "constexpr CspHash kScriptHashes[] = {\n";
      for (const auto& h : script_hashes) out << "    {CspHashKind::Script, " << cpp_literal(h) << "},\n";
      out << "};\n\n";
    }
    for (std::size_t i = 0; i < pages.size(); ++i) {
      if (pages[i].second.empty()) continue;
      out << "constexpr CspHash kPageHashes" << i << "[] = {\n";
      for (const auto& h : pages[i].second) out << "    {CspHashKind::Script, " << cpp_literal(h) << "},\n";
      out << "};\n";
    }
    out << "\nconstexpr deskshell::PageHashes kPages[] = {\n";
    for (std::size_t s = 0; s < pages.size(); ++s) {
      const std::size_t i = page_layout->slots[s];
      out << "    {" << cpp_literal(pages[i].first) << ", ";
      if (pages[i].second.empty()) {
        out << "{}";
      } else {
        out << "kPageHashes" << i;
      }
      out << "},\n";
    }
    out << "};\n\nconstexpr deskshell::phf::Displacement kPageDisplacements[] = {\n";
    for (const auto& d : page_layout->displacements) out << "    {" << d.d1 << "u, " << d.d2 << "u},\n";
    out << "};\n\n"
        << "constexpr deskshell::AssetTableData kData{\n"
        << "    " << layout->key << "ULL,\n"
        << "    kDisplacements,\n"
        << "    kEntries,\n"
        << "    " << (script_hashes.empty() ? "{}" : "kScriptHashes") << ",\n"
        << "    " << page_layout->key << "ULL,\n"
        << "    kPageDisplacements,\n"
        << "    kPages,\n"
        << "    " << key_bytes_name(layout->bytes) << ",\n"
        << "    " << key_bytes_name(page_layout->bytes) << ",\n"
        << "};\n\n"
        << "}  // namespace\n\n"
        << "// " << files.size() << " entries, " << blobs.size() << " bodies, " << compressed_total
        << " compressed bytes for " << plain_total << " bytes.\n"
        << "const deskshell::AssetTableData& embedded_asset_data() { return kData; }\n\n"
        << "}  // namespace tressival::configuration\n";

    // Rewritten only when it changes, so an unchanged page recompiles nothing.
    const std::string text = out.str();
    if (fs::exists(output) && read_all(output) == text) return 0;
    fs::create_directories(output.parent_path());
    const fs::path tmp = output.string() + ".tmp";
    {
      std::ofstream o(tmp, std::ios::binary | std::ios::trunc);
      o << text;
      if (!o) throw std::runtime_error("cannot write " + tmp.string());
    }
    fs::rename(tmp, output);
  } catch (const std::exception& e) {
    std::cerr << "tressival-gen-assets: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
