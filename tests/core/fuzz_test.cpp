// Randomized inputs for the two JSON readers: mutations of valid texts with a
// fixed seed. DUSKMERE_FUZZ_ITERATIONS raises the count for longer local runs.
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "duskmere/core/config_json.hpp"
#include "duskmere/core/tweaks.hpp"

namespace duskmere::core {
namespace {

using Json = nlohmann::json;

// Gives 100000 when the variable is unset. Text that atol cannot read as a number counts as 0,
// which runs no rounds. The loops call this again before each round.
long iterations() {
  const char* value = std::getenv("DUSKMERE_FUZZ_ITERATIONS");
  return value ? std::atol(value) : 100000;
}

// Between them these cover the keyed form, the form with six values in field order, escapes in
// strings and the largest unsigned 64-bit number.
const std::vector<std::string> config_seeds = {
    R"({"client_dir":"/g","realmlist_host":"h","remember_username":"u","kestrine_token":"t","client_version":"1"})",
    R"({"tweaks":{"farClip":10000.0,"fieldOfView":110,"largeAddress":true,"list":[1,-2,3.5e10,null,"x\u00e9"]}})",
    R"(["/g",null,"",null,"v",{"a":[[[]]],"b":{}}])",
    "{\n  \"client_dir\": \"\\\"\\\\\\/\\b\\f\\n\\r\\t\\u0001\",\n  \"tweaks\": 18446744073709551615\n}",
};

// The same ten settings appear by key and by position. 1e39 lies above the largest float, about
// 3.4e38, so the reader also meets a number that only a double can hold.
const std::vector<std::string> tweak_seeds = {
    R"({"large_address":true,"field_of_view":90,"far_clip":1e39,"frill_distance":300.0,"nameplate_range":41,
        "camera_distance":-5e-3,"sound_in_background":false,"always_auto_loot":true,"camera_skip_fix":null,
        "cross_faction_resurrect":false})",
    R"([true,110,10000,300,41,50,true,false,true,false])",
    "{}",
};

// Applies one to four edits to its own copy of the text: overwrite a byte, erase up to eight,
// insert a piece, insert a copy of up to 15 bytes of the text, or cut the end off. The result may
// be empty or invalid JSON.
std::string mutate(std::string text, std::mt19937_64& rng) {
  static const std::string pieces[] = {"{", "}", "[", "]", ",", ":", "\"", "\\", "null", "true", "-", "e", "1e999",
                                       "0", ".", " ", "\xEF\xBB\xBF", "\xFF", "\xC3", std::string(1, '\0'),
                                       "\"client_dir\":", "\"tweaks\":", "18446744073709551616"};
  const int edits = 1 + static_cast<int>(rng() % 4);
  for (int e = 0; e < edits; ++e) {
    // The position may equal the length, which lets inserts append; overwriting and erasing skip
    // that position.
    const std::size_t at = text.empty() ? 0 : rng() % (text.size() + 1);
    switch (rng() % 5) {
      case 0: if (at < text.size()) text[at] = static_cast<char>(rng()); break;
      case 1: if (at < text.size()) text.erase(at, 1 + rng() % 8); break;
      case 2: text.insert(at, pieces[rng() % std::size(pieces)]); break;
      case 3: {
        // An empty text must not reach the remainder, since dividing by zero is undefined.
        const std::size_t from = text.empty() ? 0 : rng() % text.size();
        text.insert(at, text.substr(from, rng() % 16));
        break;
      }
      default: text.resize(at); break;
    }
  }
  return text;
}

TEST(Fuzz, SettingsReaderNeverCrashesAndRoundTrips) {
  std::mt19937_64 rng(0xD05C3E7E);
  for (long i = 0; i < iterations(); ++i) {
    const std::string text = mutate(config_seeds[i % config_seeds.size()], rng);
    const auto record = config_from_text(text);
    if (!record) continue;
    // Whatever reads must write in a form that reads back to the same record.
    const std::string file = config_file_text(*record);
    const auto again = config_from_text(file);
    ASSERT_TRUE(again) << text;
    ASSERT_EQ(*again, *record) << text;
    // nlohmann::json treats 1 and 1.0 as equal, so comparing the records would miss a number that
    // changed kind. Comparing the written text catches it.
    ASSERT_EQ(config_file_text(*again), file);
    const Json compact = Json::parse(config_compact_text(*record), nullptr, false);
    ASSERT_FALSE(compact.is_discarded()) << text;
    ASSERT_EQ(config_from_json(compact).value(), *record) << text;
  }
}

TEST(Fuzz, ValueReadersNeverCrash) {
  std::mt19937_64 rng(0x7EA4);
  for (long i = 0; i < iterations(); ++i) {
    const auto& seeds = i % 2 ? tweak_seeds : config_seeds;
    const Json value = Json::parse(mutate(seeds[i % seeds.size()], rng), nullptr, false);
    // With exceptions switched off, a failed parse gives a discarded value; such mutations hold
    // nothing to convert.
    if (value.is_discarded()) continue;
    const auto tweaks = wow_tweaks_from_json(value);
    if (tweaks) {
      // Whatever tweaks were accepted, patching must change the zero-filled image in place and
      // keep its length.
      std::string image(min_image_size_resurrect, '\0');
      patch_image(image, *tweaks);
      ASSERT_EQ(image.size(), min_image_size_resurrect);
    } else {
      ASSERT_FALSE(tweaks.error().empty());
    }
    // The same value also goes to the settings reader, and a record it accepts must survive being
    // written and read.
    if (const auto record = config_from_json(value); record) {
      ASSERT_EQ(config_from_text(config_file_text(*record)).value(), *record);
    }
  }
}

}  // namespace
}  // namespace duskmere::core
