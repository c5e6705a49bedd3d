/*
 * Checks the run-length coder against fixed codes, at the limits of its counts, with random data
 * and with damaged input. A control byte holds a count in its low seven bits, and its top bit
 * marks a repeat; a zero count there means that three more bytes hold the count, lowest byte
 * first. The decoder is told the output size and returns the number of code bytes it used, or no
 * value if the code does not fit. Most round trips go through decode(), which wraps that contract.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "edit/run_length.h"

namespace zenfir {
namespace {

std::vector<std::byte> bytes(std::initializer_list<int> values) {
  std::vector<std::byte> out;
  for (int v : values) out.push_back(static_cast<std::byte>(v));
  return out;
}

std::vector<std::byte> text(std::string_view s) {
  std::vector<std::byte> out;
  for (char c : s) out.push_back(static_cast<std::byte>(c));
  return out;
}

// The output is allocated at exactly the expected size, because that size tells the decoder where
// to stop. On failure an expectation is recorded and consumed keeps its former value.
std::vector<std::byte> decode(std::span<const std::byte> code, std::size_t size, std::size_t* consumed = nullptr) {
  std::vector<std::byte> out(size);
  const auto used = run_length_decode(code, out);
  EXPECT_TRUE(used.has_value());
  if (consumed && used) *consumed = *used;
  return out;
}

TEST(RunLength, EncodesTheDocumentedVectors) {
  struct Case {
    std::vector<std::byte> input;
    std::vector<std::byte> code;
  };
  // The first code stands for 1000 zeros: 1000 is 0x3E8, stored as E8 03 00 after the control byte
  // 0x80, then the repeated value. In "aaab" three equal bytes are too few for a repeat and stay
  // literal, while "aaaa" becomes 0x84, which is 0x80 plus 4.
  std::vector<Case> cases = {
      {std::vector<std::byte>(1000, std::byte{0}), bytes({0x80, 0xE8, 0x03, 0x00, 0x00})},
      {text("ab"), bytes({0x02, 'a', 'b'})},
      {text("aaab"), bytes({0x04, 'a', 'a', 'a', 'b'})},
      // A literal run stops where four equal bytes begin; the repeat takes all of them.
      {text("abcddddd"), bytes({0x03, 'a', 'b', 'c', 0x85, 'd'})},
      {text("aaaa"), bytes({0x84, 'a'})},
      {{}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run_length_encode(c.input), c.code) << c.input.size() << " bytes";
    EXPECT_EQ(decode(c.code, c.input.size()), c.input);
  }
}

// Literal data without four equal bytes anywhere.
std::vector<std::byte> literal_data(std::size_t size) {
  std::vector<std::byte> out(size);
  // Neighbouring bytes differ by 7, or by 8 where i / 251 steps up, so two equal bytes never meet
  // and the data stays literal.
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::byte>((i * 7 + i / 251) & 0xFF);
  return out;
}

TEST(RunLength, CountsChangeFormAt128AndSplitAboveTheLargestCount) {
  struct Case {
    bool repeat;
    std::size_t length;
    std::vector<std::byte> first_control;  // control byte(s) of the first run
    std::size_t runs;                      // runs in the code
  };
  // 127 is the largest count that fits in seven bits. From 128 on the three-byte form is used, up
  // to 0x7FFFFF = 8388607; one byte more needs a second run.
  const std::vector<Case> cases = {
      {true, 127, bytes({0xFF}), 1},
      {true, 128, bytes({0x80, 0x80, 0x00, 0x00}), 1},
      {true, 8388607, bytes({0x80, 0xFF, 0xFF, 0x7F}), 1},
      {true, 8388608, bytes({0x80, 0xFF, 0xFF, 0x7F}), 2},
      {false, 127, bytes({0x7F}), 1},
      {false, 128, bytes({0x00, 0x80, 0x00, 0x00}), 1},
      {false, 8388607, bytes({0x00, 0xFF, 0xFF, 0x7F}), 1},
      {false, 8388608, bytes({0x00, 0xFF, 0xFF, 0x7F}), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE((c.repeat ? "repeat " : "literal ") + std::to_string(c.length));
    const std::vector<std::byte> input = c.repeat ? std::vector<std::byte>(c.length, std::byte{0x5A}) : literal_data(c.length);
    const std::vector<std::byte> code = run_length_encode(input);
    ASSERT_GE(code.size(), c.first_control.size());
    EXPECT_TRUE(std::equal(c.first_control.begin(), c.first_control.end(), code.begin()));
    // A repeat stores its value once, while a literal stores all its bytes. A literal of 128 bytes
    // therefore takes 4 + 128 = 132 bytes of code.
    const std::size_t first_run = c.first_control.size() + (c.repeat ? 1 : std::min(c.length, kRunLengthMaxCount));
    if (c.runs == 1) {
      EXPECT_EQ(code.size(), first_run);
    } else {
      // The one byte left over is a run of one.
      ASSERT_EQ(code.size(), first_run + 2);
      // A single byte is below the repeat threshold, so it is coded as a literal even when it is
      // left over from a long repeat.
      EXPECT_EQ(code[first_run], std::byte{0x01});
    }
    std::size_t consumed = 0;
    EXPECT_EQ(decode(code, input.size(), &consumed), input);
    EXPECT_EQ(consumed, code.size());
  }
}

TEST(RunLength, RandomInputsSurviveARoundTrip) {
  // The fixed seed makes a failing round repeatable.
  std::mt19937 rng(20240611);
  for (int round = 0; round < 300; ++round) {
    // The first 250 rounds stay below 600 bytes and the last 50 may reach 69999. A size of zero is
    // possible and tests empty input.
    const std::size_t size = rng() % (round < 250 ? 600 : 70000);
    std::vector<std::byte> input;
    while (input.size() < size) {
      // Mix runs of every length around the repeat threshold with noise.
      const std::size_t run = 1 + rng() % (rng() % 4 == 0 ? 300 : 6);
      // Every third round draws from three values, so the noise itself contains chance repeats.
      const auto value = static_cast<std::byte>(rng() % (round % 3 == 0 ? 3 : 256));
      for (std::size_t i = 0; i < run && input.size() < size; ++i)
        input.push_back(rng() % 2 ? value : static_cast<std::byte>(rng() & 0xFF));
      // This solid stretch follows the noisy one with the same value, so the real run may begin a
      // few bytes earlier.
      for (std::size_t i = 0; i < run && input.size() < size; ++i) input.push_back(value);
    }
    const std::vector<std::byte> code = run_length_encode(input);
    std::size_t consumed = 0;
    ASSERT_EQ(decode(code, input.size(), &consumed), input) << "round " << round;
    ASSERT_EQ(consumed, code.size());
  }
}

TEST(RunLength, DecoderStopsAfterTheExpectedBytes) {
  // Whatever follows belongs to the next row of the file.
  const std::vector<std::byte> code = bytes({0x83, 'x', 0x02, 'y', 'z', 0x55, 0x66});
  // 0x83 'x' gives three bytes and 0x02 'y' 'z' gives two, so the output is full after five code
  // bytes and the last two are not consumed.
  std::size_t consumed = 0;
  EXPECT_EQ(decode(code, 5, &consumed), text("xxxyz"));
  EXPECT_EQ(consumed, 5u);
}

TEST(RunLength, DecoderRefusesDamagedCode) {
  struct Case {
    const char* what;
    std::vector<std::byte> code;
    std::size_t size;
  };
  // Damage is either code that ends too early, a run of length zero, or a run longer than the room
  // left. In the last case 2 + 2 bytes are meant for 3, so the room has to be checked again after
  // the first run. The wide run codes 65536 bytes for 65535.
  const std::vector<Case> cases = {
      {"empty input", {}, 1},
      {"literal bytes missing", bytes({0x05, 'a', 'b'}), 5},
      {"repeat byte missing", bytes({0x85}), 5},
      {"wide count cut short", bytes({0x80, 0x10}), 16},
      {"wide count missing its byte", bytes({0x80, 0x10, 0x00, 0x00}), 16},
      {"zero-length literal", bytes({0x00, 0x00, 0x00, 0x00, 0x01, 'a'}), 1},
      {"zero-length repeat", bytes({0x80, 0x00, 0x00, 0x00, 'a'}), 1},
      {"repeat past the end", bytes({0x85, 'a'}), 4},
      {"literal past the end", bytes({0x03, 'a', 'b', 'c'}), 2},
      {"wide run past the end", bytes({0x80, 0x00, 0x00, 0x01, 'a'}), 65535},
      {"second run past the end", bytes({0x82, 'a', 0x82, 'b'}), 3},
  };
  for (const Case& c : cases) {
    std::vector<std::byte> out(c.size);
    EXPECT_FALSE(run_length_decode(c.code, out).has_value()) << c.what;
  }
}

}  // namespace
}  // namespace zenfir
