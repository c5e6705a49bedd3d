/*
 * Runs dialogs through run_dialog without a toolkit: a test installs a runner, which receives the
 * template, the slots, the title and the command hook, may change the slots and returns a result.
 * run_dialog then decides what reaches the caller's slots, so the tests compare them with a copy
 * made beforehand or with fixed values. The runner and the template overlay are set through free
 * functions and would outlive a single test, which is why the fixture clears both. The last two
 * tests need neither and check the text limit and the mapping from control ids to slots.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "resources/dialog.h"
#include "resources/program_resources.h"

namespace zenfir {
namespace {

// The check slots take -1, 0 and 1 in turn. Each combo and list selection lies inside its item
// list, so the bounds applied to returned values have nothing to correct here.
DialogSlots filled_slots() {
  DialogSlots slots;
  for (int i = 0; i < kDialogSlotCount; ++i) {
    slots.edit[i] = 1000 + i;
    slots.set_text(i, "text " + std::to_string(i));
    slots.check[i] = i % 3 - 1;
    slots.combo[i] = {{"a", "b", "c"}, i % 3};
    slots.list[i] = {{"x", "y"}, 1};
  }
  return slots;
}

class DialogTest : public testing::Test {
 protected:
  // Some runners and the overlay capture test locals by reference; left installed, they would
  // refer to destroyed variables in a later test.
  void TearDown() override {
    set_dialog_runner({});
    set_dialog_overlay({});
  }
};

TEST_F(DialogTest, WithoutUserInterfaceCancelsAndLeavesSlots) {
  DialogSlots slots = filled_slots();
  const DialogSlots before = slots;
  bool hook_called = false;
  // With no runner installed the hook must stay silent too, even for kDialogOpened.
  EXPECT_EQ(run_dialog("SYSTEM", slots, "title", [&](int, DialogSlots&) {
              hook_called = true;
              return true;
            }),
            kDialogCancel);
  EXPECT_TRUE(slots == before);
  EXPECT_FALSE(hook_called);
}

// The runner stands in for the toolkit: it changes every kind of slot, then ends with
// the given result.
DialogRunner editing_runner(int result, std::vector<int>* hook_calls = nullptr) {
  // Captures by copy, because the lambda outlives the parameters of this function.
  return [=](const DialogTemplate& tmpl, DialogSlots& slots, std::string_view,
             const DialogCommandHook& hook) {
    if (hook) {
      hook(kDialogOpened, slots);
      // 32301 lies outside the slot id ranges, so it stands for a plain command.
      hook(32301, slots);
    }
    slots.edit[3] = -7;
    slots.text[0] = "changed";
    slots.check[5] = 1;
    slots.combo[0].selected = 2;
    slots.list[1].items.push_back("z");
    if (hook && result == kDialogCancel) hook(kDialogCancelled, slots);
    if (hook_calls) hook_calls->push_back(static_cast<int>(tmpl.controls.size()));
    return result;
  };
}

TEST_F(DialogTest, OkHandsBackTheValuesCancelKeepsTheOldOnes) {
  // 0 and 99 are neither OK nor Cancel and must come back as kDialogCancel. The runner edits the
  // slots in all four runs, so equality with the copy shows that the edits were dropped.
  for (int result : {kDialogOk, kDialogCancel, 0, 99}) {
    set_dialog_runner(editing_runner(result));
    DialogSlots slots = filled_slots();
    const DialogSlots before = slots;
    const int answer = run_dialog("SYSTEM", slots);
    if (result == kDialogOk) {
      EXPECT_EQ(answer, kDialogOk);
      EXPECT_EQ(slots.edit[3], -7);
      EXPECT_EQ(slots.text[0], "changed");
      EXPECT_EQ(slots.check[5], 1);
      EXPECT_EQ(slots.combo[0].selected, 2);
      EXPECT_EQ(slots.list[1].items.size(), 3u);
      EXPECT_EQ(slots.edit[4], before.edit[4]);
    } else {
      EXPECT_EQ(answer, kDialogCancel) << result;
      EXPECT_TRUE(slots == before) << result;
    }
  }
}

TEST_F(DialogTest, RunnerGetsTemplateTitleAndHook) {
  std::string seen_name;
  std::string seen_title;
  // Calls the hook without testing it, so only a run that passes one may get here.
  set_dialog_runner([&](const DialogTemplate& tmpl, DialogSlots& slots, std::string_view title,
                        const DialogCommandHook& hook) {
    seen_name = tmpl.name;
    seen_title = std::string(title);
    hook(kDialogOpened, slots);
    hook(kDialogCancelled, slots);
    return kDialogCancel;
  });
  std::vector<int> commands;
  DialogSlots slots;
  EXPECT_EQ(run_dialog("MOVE", slots, "移動", [&](int id, DialogSlots&) {
              commands.push_back(id);
              return false;
            }),
            kDialogCancel);
  EXPECT_EQ(seen_name, "MOVE");
  EXPECT_EQ(seen_title, "移動");
  EXPECT_EQ(commands, (std::vector<int>{kDialogOpened, kDialogCancelled}));

  // Cleared so that a runner call for the unknown name would show as a refilled seen_name.
  seen_name.clear();
  EXPECT_EQ(run_dialog("NO_SUCH_DIALOG", slots), kDialogCancel);
  EXPECT_TRUE(seen_name.empty());

  DialogTemplate translated = *program_resources().find_dialog("MOVE");
  translated.title = "Go to";
  // The overlay hands out a pointer to translated, so that copy has to live until run_dialog
  // returns.
  set_dialog_overlay([&](std::string_view name) { return name == "MOVE" ? &translated : nullptr; });
  std::string seen_template_title;
  set_dialog_runner([&](const DialogTemplate& tmpl, DialogSlots&, std::string_view,
                        const DialogCommandHook&) {
    seen_template_title = tmpl.title;
    return kDialogOk;
  });
  EXPECT_EQ(run_dialog("MOVE", slots), kDialogOk);
  EXPECT_EQ(seen_template_title, "Go to");
}

// What comes back from the toolkit is held to the limits the callers' buffers rely on.
TEST_F(DialogTest, ReturnedValuesAreKeptInBounds) {
  set_dialog_runner([](const DialogTemplate&, DialogSlots& slots, std::string_view,
                       const DialogCommandHook&) {
    slots.text[0] = std::string(254, 'a') + "あ";  // 257 bytes: the last character must go
    slots.text[1] = std::string(300, 'b');
    // Two items make 0 and 1 valid. 2 is one past the end and becomes -1, as does the negative
    // index below, while 1 in the next combo stays.
    slots.combo[0] = {{"a", "b"}, 2};
    slots.list[0] = {{"a"}, -5};
    slots.combo[1] = {{"a", "b"}, 1};
    slots.end_with = kDialogOk;
    return kDialogOk;
  });
  DialogSlots slots;
  ASSERT_EQ(run_dialog("SYSTEM", slots), kDialogOk);
  EXPECT_EQ(slots.text[0], std::string(254, 'a'));
  EXPECT_EQ(slots.text[1], std::string(255, 'b'));
  EXPECT_EQ(slots.combo[0].selected, -1);
  EXPECT_EQ(slots.list[0].selected, -1);
  EXPECT_EQ(slots.combo[1].selected, 1);
  EXPECT_EQ(slots.end_with, 0);
}

// One byte of the capacity stays reserved, so 256 holds at most 255 bytes. A character that does
// not fit whole is left out: capacity 7 leaves 6 bytes, which take two of the three 3-byte
// characters. Capacity 0 yields an empty string.
TEST(DialogSlotsText, FitsOnCharacterBoundaries) {
  struct Case {
    std::string in;
    std::size_t capacity;
    std::string out;
  };
  const Case cases[] = {
      {"short", 256, "short"},
      {std::string(255, 'x'), 256, std::string(255, 'x')},
      {std::string(256, 'x'), 256, std::string(255, 'x')},
      {"ab" "あ", 5, "ab"},     // 'あ' is 3 bytes; 4 bytes fit
      {"ab" "あ", 6, "abあ"},
      {"あいう", 7, "あい"},
      {"x", 0, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(fit_dialog_text(c.in, c.capacity), c.out) << c.in;
  DialogSlots slots;
  // 23 is the last slot index; set_text applies the 255 byte limit itself.
  slots.set_text(23, std::string(400, 'q'));
  EXPECT_EQ(slots.text[23].size(), 255u);
  slots.set_text(24, "ignored");  // outside the slots: nothing happens
  slots.set_text(-1, "ignored");
}

// An id is a range start plus a slot index from 0 to 23, with starts at 32000, 32100, 32200, 32500
// and 32600. So 32217 is check slot 17, 32623 is the last list slot, and 32624 maps to nothing.
TEST(DialogSlotOf, MapsTheFiveRanges) {
  struct Case {
    int id;
    std::optional<SlotKind> kind;
    int index;
  };
  const Case cases[] = {
      {32000, SlotKind::edit, 0},  {32023, SlotKind::edit, 23}, {32024, std::nullopt, 0},
      {32100, SlotKind::text, 0},  {32104, SlotKind::text, 4},  {32217, SlotKind::check, 17},
      {32500, SlotKind::combo, 0}, {32623, SlotKind::list, 23}, {32624, std::nullopt, 0},
      {31999, std::nullopt, 0},    {32301, std::nullopt, 0},    {1, std::nullopt, 0},
  };
  for (const Case& c : cases) {
    const auto slot = dialog_slot_of(c.id);
    // Has to end the test on a mismatch, because c.kind is dereferenced below whenever a slot was
    // found.
    ASSERT_EQ(slot.has_value(), c.kind.has_value()) << c.id;
    if (slot) {
      EXPECT_EQ(slot->kind, *c.kind) << c.id;
      EXPECT_EQ(slot->index, c.index) << c.id;
    }
  }
}

}  // namespace
}  // namespace zenfir
