/*
 * Checks that tweak settings given as JSON become exact bytes in an executable image on disk, and
 * that refused or failed patches leave the file as it was. Most fixture tests write a synthetic
 * image into a temporary folder, call apply_wow_tweaks on that folder, then read the file back and
 * compare it with bytes worked out here by hand. On the way, wow_tweaks_from_json turns the JSON
 * into fields that may stay unset, and an unset field takes its default when the image is patched.
 * The last tests touch no file: they feed the JSON reader and the number conversions directly.
 */
#include <bit>
#include <cfloat>
#include <cmath>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "child_process.hpp"
#include "duskmere/core/tweaks.hpp"
#include "tiny_disk.hpp"

namespace duskmere::core {
namespace {

using test::read_file;
using test::TempDir;
using test::write_file;
using Json = nlohmann::json;

// Shortest images accepted: small_size for the default patches, large_size once
// cross_faction_resurrect is on. Each ends right after the last byte checked for it: the four
// bytes at 0x467958 end at 0x46795C, and the byte at 0x6E62A8 ends at 0x6E62A9.
constexpr std::size_t small_size = 0x46795C, large_size = 0x6E62A9;

// Floats are compared as bit patterns because == would let -0.0 pass for 0.0.
std::uint32_t bits(float value) { return std::bit_cast<std::uint32_t>(value); }

// Reads little-endian, from the highest byte down. The unsigned char cast matters where char is
// signed: a byte of 0x80 would otherwise widen to 0xFFFFFF80 and overwrite the bytes already
// gathered. The caller must keep offset + 3 inside the image, as nothing here checks it.
std::uint32_t word_at(const std::string& image, std::size_t offset) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(image[offset + i]);
  return value;
}

// Replaces as many bytes as it inserts, so the image keeps its length provided the whole run fits
// before the end.
void put(std::string& image, std::size_t offset, std::string_view bytes) { image.replace(offset, bytes.size(), bytes); }

// Steps three characters at a time, two digits and a space. Literals that are split over several
// source lines need their trailing space, since the joined text would otherwise lose this rhythm.
std::string hex_bytes(std::string_view hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 3) out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return out;
}

// The inverse of word_at: 0x461C4000 is stored as 00 40 1C 46.
void put_u32(std::string& image, std::size_t offset, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) image[offset + i] = static_cast<char>(value >> (8 * i));
}

// The expected image, built from the patch table independently of the code.
std::string expected_defaults(std::string image) {
  // Only one bit is set and the rest are kept, so the 0x0F from patterned() becomes 0x2F.
  image[0x126] = static_cast<char>(image[0x126] | 0x20);
  // 110 degrees in radians, the same bits that FieldOfViewInSinglePrecision expects.
  put_u32(image, 0x4089B4, 0x3FF5BE0B);
  put_u32(image, 0x40FED8, 0x461C4000);
  put_u32(image, 0x467958, 0x43960000);
  put_u32(image, 0x40C448, 0x42240000);
  put_u32(image, 0x4089A4, 0x42480000);
  image[0x3A4869] = 0x27;
  // The five runs from here on belong to the camera fix. GivenValues turns it off and checks that
  // the first run, 67 bytes, and the last, 30 bytes, keep their old content.
  put(image, 0x2CCD0, hex_bytes("55 8b 05 48 4e 88 00 8b 0d 44 4e 88 00 e9 33 90 32 00 83 c0 32 83 c1 32 3b 0d a8 eb c4 00 "
                                "7e 03 83 e9 01 3b 05 ac eb c4 00 7e 03 83 e8 01 83 e9 32 83 e8 32 89 05 48 4e 88 00 89 0d "
                                "44 4e 88 00 5d eb 0d "));
  put(image, 0x2D326, hex_bytes("e9 b1 8a 32 00 "));
  put(image, 0x2D334, hex_bytes("8b 35 48 4e 88 00 "));
  put(image, 0x355D15, hex_bytes("83 f8 32 7d 03 83 c0 01 83 f9 32 7d 03 83 c1 01 e9 b8 6f cd ff "));
  put(image, 0x355DDC, hex_bytes("8d 4d f0 51 ff 35 00 4e 88 00 ff 15 50 f6 7f 00 8b 45 f0 8b 15 44 4e 88 00 e9 35 75 cd ff "));
  return image;
}

// Neighbouring bytes differ and the sequence repeats only every 256 bytes (7, 138, 13, ...), so a
// patch written at a slightly wrong offset shows up in a comparison.
std::string patterned(std::size_t size) {
  std::string image(size, '\0');
  for (std::size_t i = 0; i < size; ++i) image[i] = static_cast<char>((i * 131 + 7) & 0xFF);
  image[0x126] = 0x0F;  // bit 0x20 clear, others set
  image[0x127] = static_cast<char>(0x81);
  return image;
}

// value() throws when the settings are rejected, so a mistake in a test's JSON fails that test
// instead of passing as defaults.
WowTweaks read(const char* json) { return wow_tweaks_from_json(Json::parse(json)).value(); }

class Tweaks : public ::testing::Test {
 protected:
  // Only forms the path; each test decides what stands there: a file, a folder, a link or a FIFO.
  std::filesystem::path exe() const { return dir / "WoW.exe"; }
  TempDir dir;
};

TEST_F(Tweaks, EmptyObjectWritesEveryDefaultAndNothingElse) {
  // Longer than large_size, so the offsets of the resurrect patch exist and a stray write to them
  // would be noticed.
  const std::string before = patterned(large_size + 100);
  write_file(exe(), before);
  ASSERT_TRUE(apply_wow_tweaks(dir.path().string(), read("{}")));
  const std::string after = read_file(exe());
  // Compared inside EXPECT_TRUE because EXPECT_EQ would print both images, several megabytes each,
  // on failure.
  EXPECT_TRUE(after == expected_defaults(before)) << "image differs from the patch table";
  // Applying the same settings again changes nothing.
  ASSERT_TRUE(apply_wow_tweaks(dir.path().string(), read("{}")));
  EXPECT_TRUE(read_file(exe()) == after);
}

TEST_F(Tweaks, SparseImageOfTheMinimumLength) {
  // The comma operator creates the empty file first; resize_file then extends it with zeros, which
  // takes no disk blocks on file systems with sparse files.
  std::filesystem::resize_file((write_file(exe(), ""), exe()), small_size);
  // The folder text may end in a slash. The resurrect patch has to stay off, as this image is
  // below large_size.
  ASSERT_TRUE(apply_wow_tweaks(dir.path().string() + "/", read(R"({"cross_faction_resurrect":false})")));
  EXPECT_TRUE(read_file(exe()) == expected_defaults(std::string(small_size, '\0')));
}

TEST_F(Tweaks, GivenValues) {
  std::string before = patterned(large_size);
  // With all bits set beforehand, clearing a single one is visible: 0xFF without 0x20 is 0xDF, and
  // the next byte must stay 0xFF.
  before[0x126] = static_cast<char>(0xFF);
  before[0x127] = static_cast<char>(0xFF);
  write_file(exe(), before);
  // Several numbers have no exact single-precision form. 1e39 and -1e39 become the infinities, 0.1
  // the nearest float, and 16777217 (2^24 + 1) rounds to 16777216.
  ASSERT_TRUE(apply_wow_tweaks(dir.path().string(), read(R"({"large_address":false,"field_of_view":90,"far_clip":1e39,
      "frill_distance":-1e39,"nameplate_range":0.1,"camera_distance":16777217,"sound_in_background":false,
      "always_auto_loot":true,"camera_skip_fix":false,"cross_faction_resurrect":true})")));
  const std::string after = read_file(exe());
  EXPECT_EQ(static_cast<unsigned char>(after[0x126]), 0xDFu);  // only bit 0x20 cleared
  EXPECT_EQ(static_cast<unsigned char>(after[0x127]), 0xFFu);
  EXPECT_EQ(word_at(after, 0x4089B4), 0x3FC90FDBu);
  EXPECT_EQ(word_at(after, 0x40FED8), 0x7F800000u);
  EXPECT_EQ(word_at(after, 0x467958), 0xFF800000u);
  EXPECT_EQ(word_at(after, 0x40C448), bits(0.1f));
  EXPECT_EQ(word_at(after, 0x4089A4), bits(16777216.0f));
  EXPECT_EQ(static_cast<unsigned char>(after[0x3A4869]), 0x14u);
  EXPECT_EQ(static_cast<unsigned char>(after[0xC1ECF]), 0x75u);
  EXPECT_EQ(static_cast<unsigned char>(after[0xC2B25]), 0x75u);
  EXPECT_EQ(static_cast<unsigned char>(after[0x6E5FB8]), 0xB9u);
  EXPECT_EQ(static_cast<unsigned char>(after[0x6E62A8]), 0xA9u);
  EXPECT_EQ(after.substr(0x2CCD0, 67), before.substr(0x2CCD0, 67));  // camera runs left alone
  EXPECT_EQ(after.substr(0x355DDC, 30), before.substr(0x355DDC, 30));

  // One-way patches stay when later turned off; the two-way ones switch back.
  ASSERT_TRUE(apply_wow_tweaks(dir.path().string(), read(R"({"always_auto_loot":false,"cross_faction_resurrect":false})")));
  // This second call leaves out large_address and sound_in_background, so their defaults come
  // back: 0xDF | 0x20 is 0xFF, and 0x14 turns into 0x27.
  const std::string again = read_file(exe());
  EXPECT_EQ(static_cast<unsigned char>(again[0xC1ECF]), 0x75u);
  EXPECT_EQ(static_cast<unsigned char>(again[0x6E62A8]), 0xA9u);
  EXPECT_EQ(static_cast<unsigned char>(again[0x126]), 0xFFu);
  EXPECT_EQ(static_cast<unsigned char>(again[0x3A4869]), 0x27u);
}

// The required length depends on the settings: an image of small_size bytes passes with defaults
// but is refused with the resurrect patch.
TEST_F(Tweaks, LengthLimitsLeaveShortFilesUntouched) {
  const struct {
    std::size_t size;
    const char* tweaks;
    bool patched;
  } cases[] = {
      {small_size, "{}", true},
      {small_size, R"({"cross_faction_resurrect":true})", false},
      {small_size - 1, "{}", false},
      {large_size - 1, R"({"cross_faction_resurrect":true})", false},
      {large_size, R"({"cross_faction_resurrect":true})", true},
      {0, "{}", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " " + c.tweaks);
    const std::string before = patterned(c.size);
    write_file(exe(), before);
    const auto result = apply_wow_tweaks(dir.path().string(), read(c.tweaks));
    EXPECT_EQ(result.has_value(), c.patched);
    if (!c.patched) {
      // The message names the limit that was missed: small_size - 1 bytes asks for small_size,
      // while large_size - 1 bytes with the resurrect patch asks for large_size.
      EXPECT_EQ(result.error(), exe().string() + " is too short to patch: " + std::to_string(c.size) +
                                    " bytes, at least " + std::to_string(c.size < small_size ? small_size : large_size) +
                                    " needed");
      EXPECT_TRUE(read_file(exe()) == before);
    }
  }
}

TEST_F(Tweaks, OnlyTheExactNameIsRead) {
  // Relies on a case-sensitive file system; one that folds case would find this file under exe().
  write_file(dir / "wow.exe", patterned(small_size));
  EXPECT_EQ(apply_wow_tweaks(dir.path().string(), {}).error(),
            "read " + exe().string() + ": No such file or directory (os error 2)");
  EXPECT_FALSE(std::filesystem::exists(exe()));
  // A folder now takes the executable's name. The argument ends in a slash, yet the expected
  // message has a single slash before the name.
  std::filesystem::create_directories(exe());
  EXPECT_EQ(apply_wow_tweaks(dir.path().string() + "/", {}).error(),
            "read " + exe().string() + ": Is a directory (os error 21)");
}

TEST_F(Tweaks, NulInTheFolderTextPatchesNothing) {
  // "<dir>/WoW.exe\0" would otherwise read and rewrite the real <dir>/WoW.exe.
  const std::string before = patterned(small_size);
  write_file(exe(), before);
  // The length argument is needed to append the NUL; built from "\0" alone, the string would be
  // empty.
  const std::string folder = exe().string() + std::string("\0", 1);
  const auto result = apply_wow_tweaks(folder, {});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "read " + folder + "/WoW.exe: Invalid argument (os error 22)");
  EXPECT_TRUE(read_file(exe()) == before);
}

TEST_F(Tweaks, KeepsPermissionsAndPatchesThroughALink) {
  write_file(dir / "real.exe", patterned(small_size));
  // An unusual mode, so a newly created file with default permissions would not match it by
  // chance.
  std::filesystem::permissions(dir / "real.exe", std::filesystem::perms(0751));
  std::filesystem::create_symlink("real.exe", exe());
  ASSERT_TRUE(apply_wow_tweaks(dir.path().string(), {}));
  // Renaming a new file onto the link's own path would have replaced the link with a regular file.
  EXPECT_TRUE(std::filesystem::is_symlink(exe()));
  struct stat info {};
  ASSERT_EQ(::stat((dir / "real.exe").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0751u);
  EXPECT_EQ(word_at(read_file(dir / "real.exe"), 0x40FED8), 0x461C4000u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);  // no temporary left
}

TEST_F(Tweaks, FailedWriteLeavesThePreviousExecutableWhole) {
  // Room for one and a half images: the original fits, but a complete second copy beside it does
  // not, so the write runs out of space. Being local, the disk is unmounted before the fixture
  // removes its folder.
  test::TinyDisk disk(dir / "disk", small_size + small_size / 2);
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
  const std::string before = patterned(small_size);
  write_file(dir / "disk" / "WoW.exe", before);
  const auto result = apply_wow_tweaks((dir / "disk").string(), {});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "write " + (dir / "disk" / "WoW.exe").string() + ": No space left on device (os error 28)");
  EXPECT_TRUE(read_file(dir / "disk" / "WoW.exe") == before);
  // Only the executable may remain; a half-written copy has to be deleted on failure.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "disk"), {}), 1);
}

TEST_F(Tweaks, PatchesKilledPartWayLeaveTheImageWholeAndNoTemporaries) {
  const std::string before = patterned(small_size);
  write_file(exe(), before);
  ASSERT_TRUE(apply_wow_tweaks(dir.path().string(), read("{}")));
  const std::string patched = read_file(exe());
  const WowTweaks other = read(R"({"far_clip":500})");
  // Built from the unpatched image although the file on disk is already patched. Both settings
  // write the same offsets, so the starting state does not affect the result.
  std::string patched_other = before;
  patch_image(patched_other, other);
  for (int i = 0; i < 30; ++i) {
    // Even rounds write far_clip 500 and odd rounds the defaults. The delay grows from 0.5 ms to
    // about 10.1 ms (500 + 331 * 29 microseconds), spreading the kills over different stages of
    // the patch.
    test::kill_while_running([&] { (void)apply_wow_tweaks(dir.path().string(), i % 2 ? read("{}") : other); },
                             std::chrono::microseconds(500 + 331 * i));
    const std::string now = read_file(exe());
    ASSERT_TRUE(now == patched || now == patched_other) << "damaged image after kill " << i;
  }
  // Temporaries are counted only after one undisturbed run, so files left by killed runs may be
  // cleared by this call.
  ASSERT_TRUE(apply_wow_tweaks(dir.path().string(), read("{}")));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
  EXPECT_TRUE(read_file(exe()) == patched);
}

TEST_F(Tweaks, NonRegularExecutableIsUnreadableAtOnce) {
  ASSERT_EQ(::mkfifo(exe().c_str(), 0600), 0);
  const std::string folder = dir.path().string();
  // Opening a FIFO for reading normally blocks until a writer appears, so the call runs under a
  // time limit and a hang becomes a failure.
  const int status = test::exit_status_within(
      [&] {
        const auto result = apply_wow_tweaks(folder, {});
        return !result && result.error() == "read " + folder + "/WoW.exe: Invalid argument (os error 22)" ? 0 : 1;
      },
      std::chrono::seconds(10));
  EXPECT_EQ(status, 0) << "apply_wow_tweaks of a FIFO did not refuse it at once";
  struct stat info {};
  // lstat looks at the entry itself, which must not have been replaced by a regular file.
  ASSERT_EQ(::lstat(exe().c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

// --- reading the argument ---

TEST(TweaksArgument, ReadingRules) {
  // Keys match by exact case and unknown ones are ignored: "Large_Address":5 would otherwise fail
  // as a non-boolean. Whole numbers are accepted for the numeric fields.
  const WowTweaks all = read(R"({"large_address":true,"field_of_view":1,"far_clip":2.5,"frill_distance":-3,
      "nameplate_range":4e0,"camera_distance":18446744073709551615,"sound_in_background":false,"always_auto_loot":true,
      "camera_skip_fix":false,"cross_faction_resurrect":true,"Large_Address":5,"vanillaFixes":"x"})");
  EXPECT_EQ(all.large_address, true);
  EXPECT_EQ(all.field_of_view, 1.0f);
  EXPECT_EQ(all.far_clip, 2.5f);
  EXPECT_EQ(all.frill_distance, -3.0f);
  EXPECT_EQ(all.nameplate_range, 4.0f);
  EXPECT_EQ(all.camera_distance, 18446744073709551616.0f);
  EXPECT_EQ(all.sound_in_background, false);
  EXPECT_EQ(all.cross_faction_resurrect, true);

  // An array fills the fields by position, and null leaves a field unset, just as in an object.
  const WowTweaks nulls = read(R"([null,null,null,null,null,null,null,null,null,null])");
  EXPECT_FALSE(nulls.large_address || nulls.field_of_view || nulls.cross_faction_resurrect);
  const WowTweaks ordered = read(R"([false,90,1,2,3,4,true,false,true,false])");
  EXPECT_EQ(ordered.large_address, false);
  EXPECT_EQ(ordered.field_of_view, 90.0f);
  EXPECT_EQ(ordered.camera_distance, 4.0f);
  EXPECT_EQ(ordered.cross_faction_resurrect, false);
  EXPECT_FALSE(read(R"({"field_of_view":null})").field_of_view);

  // Length is checked before element types: the nine-element array starts with 1, no valid
  // boolean, yet the error is about its length.
  const struct {
    const char* json;
    const char* error;
  } rejected[] = {
      {R"({"sound_in_background":1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"large_address":0})", "invalid type: integer `0`, expected a boolean"},
      {R"({"camera_skip_fix":"true"})", "invalid type: string \"true\", expected a boolean"},
      {R"({"far_clip":"1"})", "invalid type: string \"1\", expected a number"},
      {R"({"far_clip":true})", "invalid type: boolean `true`, expected a number"},
      {R"({"far_clip":[1]})", "invalid type: sequence, expected a number"},
      {"[1,2,3,4,5,6,7,8,9]", "invalid length 9, expected an array of 10 elements"},
      {"[null,null,null,null,null,null,null,null,null,null,null]", "invalid length 11, expected an array of 10 elements"},
      {"[]", "invalid length 0, expected an array of 10 elements"},
      {"[1,null,null,null,null,null,null,null,null,null]", "invalid type: integer `1`, expected a boolean"},
      {"null", "invalid type: null, expected a WowTweaks object or array"},
      {R"("x")", "invalid type: string \"x\", expected a WowTweaks object or array"},
      {"1.5", "invalid type: floating point `1.5`, expected a WowTweaks object or array"},
      {"false", "invalid type: boolean `false`, expected a WowTweaks object or array"},
  };
  for (const auto& c : rejected) EXPECT_EQ(wow_tweaks_from_json(Json::parse(c.json)).error(), c.error) << c.json;
}

TEST(TweaksArgument, SinglePrecisionRounding) {
  const struct {
    // Held as Json so that integers and floating-point numbers both reach to_single in their own
    // kind.
    Json number;
    std::uint32_t bits;
  } cases[] = {
      {16777217, 0x4B800000},                                // 2^24 + 1: tie, to even (2^24)
      {16777219, 0x4B800002},                                // 2^24 + 3: tie, to even (2^24 + 4)
      {-16777217, 0xCB800000},
      {INT64_MIN, 0xDF000000},
      {UINT64_MAX, 0x5F800000},                              // rounds up to 2^64
      {0.1, 0x3DCCCCCD},
      {-0.0, 0x80000000},
      {1e39, 0x7F800000},
      {-1e39, 0xFF800000},
      {1.7976931348623157e308, 0x7F800000},
      {0x1.fffffefffffffp127, 0x7F7FFFFF},                   // just under FLT_MAX + half an ulp: FLT_MAX
      {0x1.ffffffp127, 0x7F800000},                          // exactly half way: to even, infinity
      {-0x1.ffffffp127, 0xFF800000},
      {1e-46, 0x00000000},                                   // below half the smallest subnormal
      {1.5e-45, 0x00000001},
  };
  for (const auto& c : cases) EXPECT_EQ(bits(to_single(c.number)), c.bits) << c.number.dump();
}

TEST(TweaksArgument, FieldOfViewInSinglePrecision) {
  // Bit equality allows no error in the last place. 180 degrees has the mantissa of 90 with the
  // exponent one higher: 0x3FC90FDB + 0x00800000 = 0x40490FDB.
  EXPECT_EQ(bits(field_of_view_radians(90.0f)), 0x3FC90FDBu);
  EXPECT_EQ(bits(field_of_view_radians(110.0f)), 0x3FF5BE0Bu);
  EXPECT_EQ(bits(field_of_view_radians(180.0f)), 0x40490FDBu);
  EXPECT_EQ(bits(field_of_view_radians(0.0f)), 0u);
  // An infinite angle, such as 1e39 gives after rounding, passes through instead of being
  // rejected.
  EXPECT_TRUE(std::isinf(field_of_view_radians(INFINITY)));
}

}  // namespace
}  // namespace duskmere::core
