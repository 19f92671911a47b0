#include "client_files.hpp"

#include "sha256.hpp"

namespace duskmere::standin {

namespace {

// Pseudo-random filler, different per file, so no two files share a digest.
std::string filler(std::size_t size, std::uint64_t seed) {
  std::string out(size, '\0');
  std::uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
  for (std::size_t i = 0; i < size; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    out[i] = static_cast<char>(x & 0xff);
  }
  return out;
}

// Past the highest patched byte (0x6E62A8) of the client build the tweaks target.
constexpr std::size_t exe_size = 7 * 1024 * 1024 + 4096;

std::string executable() {
  std::string exe = filler(exe_size, 1);
  exe.replace(0, 2, "MZ");
  exe.replace(0x80, 4, std::string("PE\0\0", 4));
  // Characteristics word of the file header: executable image, 32-bit; the
  // large-address bit (0x20) starts cleared.
  exe[0x126] = 0x02;
  exe[0x127] = 0x01;
  return exe;
}

const char* const addon_toc =
    "## Interface: 11200\n"
    "## Title: Duskmere\n"
    "## Notes: Realm helpers for Duskmere\n"
    "## SavedVariables: DuskmereDB\n"
    "Duskmere.xml\n"
    "Duskmere.lua\n";

const char* const addon_lua =
    "DuskmereDB = DuskmereDB or {}\n"
    "local frame = CreateFrame(\"Frame\")\n"
    "frame:RegisterEvent(\"PLAYER_LOGIN\")\n"
    "frame:SetScript(\"OnEvent\", function()\n"
    "  DEFAULT_CHAT_FRAME:AddMessage(\"Welcome to Duskmere.\")\n"
    "end)\n";

const char* const addon_xml =
    "<Ui xmlns=\"http://www.blizzard.com/wow/ui/\">\n"
    "  <Script file=\"Duskmere.lua\"/>\n"
    "</Ui>\n";

}  // namespace

std::vector<ClientFile> synthetic_client() {
  std::vector<ClientFile> files{
      {"WoW.exe", executable(), {}},
      {"Data/common.MPQ", filler(1536 * 1024, 2), {}},
      {"Data/patch.MPQ", filler(640 * 1024, 3), {}},
      {"Data/patch-2.MPQ", filler(384 * 1024, 4), {}},
      {"Data/patch-d.mpq", filler(512 * 1024, 5), {}},
      {"Interface/AddOns/Duskmere/Duskmere.toc", addon_toc, {}},
      {"Interface/AddOns/Duskmere/Duskmere.lua", addon_lua, {}},
      {"Interface/AddOns/Duskmere/Duskmere.xml", addon_xml, {}},
  };
  for (auto& f : files) f.sha256 = sha256_hex(f.bytes);
  return files;
}

}  // namespace duskmere::standin
