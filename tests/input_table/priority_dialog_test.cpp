// The reader priority dialog: the order it edits and the dialog run through the slots.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "input/input_priority_dialog.h"
#include "reader_fixture.h"
#include "resources/dialog.h"
#include "resources/program_resources.h"
#include "resources/resource_ids.h"

namespace zenfir::test {
namespace {

using namespace std::string_literals;
using Reader = InputPriorityOrder::Reader;

// Readers sort by priority first and by table position among equals: A and C both hold 3, so A at
// position 0 comes before C at position 2. D with 0 leads and E with 77 ends the list. order()
// returns the readers' numbers rather than list positions, which is why 4 stands first and 3 does
// not occur.
TEST(InputPriorityOrder, ListsByPriorityThenTableOrderAndEditsIt) {
  InputPriorityOrder order({{0, "A", 3, false}, {1, "B", 1, true}, {2, "C", 3, false}, {4, "D", 0, false},
                            {5, "E", 77, false}});  // 77 is never searched: listed last
  EXPECT_EQ(order.names(), (std::vector<std::string>{"D", "B", "A", "C", "E"}));
  EXPECT_EQ(order.order(), (std::vector<int>{4, 1, 0, 2, 5}));

  // The rows run against one shared order object, so each starts from the list the row before it
  // left. Adding, removing or moving a row changes what the later ones must expect.
  struct Step {
    std::function<int(InputPriorityOrder&)> action;
    int position;
    std::vector<std::string> names;
  };
  // The number returned is where the moved entry now stands, so a caller can keep it selected.
  // move_up(2) takes A from 2 to 1, and move(4, 0) brings E to the front. Moves past either end,
  // to position 9 or from -1 change nothing and return the position they were given. reset() goes
  // back to the order of the readers' numbers; its 0 comes from the comma expression.
  const Step steps[] = {
      {[](auto& o) { return o.move_up(0); }, 0, {"D", "B", "A", "C", "E"}},
      {[](auto& o) { return o.move_up(2); }, 1, {"D", "A", "B", "C", "E"}},
      {[](auto& o) { return o.move_down(4); }, 4, {"D", "A", "B", "C", "E"}},
      {[](auto& o) { return o.move_down(0); }, 1, {"A", "D", "B", "C", "E"}},
      {[](auto& o) { return o.move(4, 0); }, 0, {"E", "A", "D", "B", "C"}},
      {[](auto& o) { return o.move(0, 9); }, 0, {"E", "A", "D", "B", "C"}},
      {[](auto& o) { return o.move_up(-1); }, -1, {"E", "A", "D", "B", "C"}},
      {[](auto& o) { return o.reset(), 0; }, 0, {"A", "B", "C", "D", "E"}},
  };
  for (const Step& step : steps) {
    EXPECT_EQ(step.action(order), step.position);
    EXPECT_EQ(order.names(), step.names);
  }
}

TEST(InputPriorityOrder, AdoptsADraggedListAndMatchesEqualNamesInOrder) {
  InputPriorityOrder order({{0, "Same", 1, false}, {1, "Other", 2, false}, {2, "Same", 3, false}});
  // Names are all a dragged list carries, so equal ones are paired off in turn: the first "Same"
  // becomes reader 0 and the second reader 2.
  ASSERT_TRUE(order.adopt({"Other", "Same", "Same"}));
  EXPECT_EQ(order.order(), (std::vector<int>{1, 0, 2}));
  // A list that is too short or holds an unknown name is refused as a whole, and the last
  // EXPECT_EQ shows the order adopted earlier is still in place.
  EXPECT_FALSE(order.adopt({"Other", "Same"}));
  EXPECT_FALSE(order.adopt({"Other", "Same", "Unknown"}));
  EXPECT_EQ(order.order(), (std::vector<int>{1, 0, 2}));
}

TEST(InputPriorityDialog, TemplateHasTheListAndButtons) {
  const auto& dialogs = program_resources().dialogs;
  const auto found = dialogs.find("INPUTLIST");
  ASSERT_NE(found, dialogs.end());
  std::vector<int> ids;
  for (const auto& control : found->second.controls) ids.push_back(control.id);
  for (int id :
       {kCtlInputlistList, kCtlInputlistUp, kCtlInputlistDown, kCtlInputlistReset, kCtlInputlistSettings, 1, 2})
    EXPECT_NE(std::find(ids.begin(), ids.end(), id), ids.end()) << id;
}

// Runs the real dialog code with a scripted user in place of a window. titles_ and shown_ keep
// growing over several user() calls in one test, so front() is the very first list shown and
// back() the latest.
class PriorityDialogRun : public ReaderTableTest {
 protected:
  // The runner holds a pointer to this fixture, so it has to be taken out before the fixture is
  // destroyed.
  void TearDown() override {
    set_dialog_runner({});
    ReaderTableTest::TearDown();
  }
  // A user who presses the given buttons with the given selections, then OK or Cancel.
  void user(std::vector<std::pair<int, int>> presses, int answer) {
    // The presses and the answer are captured by copy because user() has returned long before the
    // dialog runs.
    set_dialog_runner([=, this](const DialogTemplate& tmpl, DialogSlots& slots, std::string_view title,
                                const DialogCommandHook& hook) {
      // The title shown: the template's own unless the caller replaces it.
      titles_.emplace_back(title.empty() ? std::string_view(tmpl.title) : title);
      shown_.push_back(slots.list[0].items);
      // The hook works on a copy that reaches the caller's slots only on OK, so Cancel hands them
      // back as they came.
      DialogSlots working = slots;
      for (auto [command, selection] : presses) {
        working.list[0].selected = selection;
        hook(command, working);
        shown_.push_back(working.list[0].items);
      }
      if (answer == kDialogOk) slots = working;
      return answer;
    });
  }
  std::vector<std::string> titles_;
  std::vector<std::vector<std::string>> shown_;
};

TEST_F(PriorityDialogRun, OkMakesPositionsPrioritiesAndCancelKeepsThem) {
  ReaderTable table;
  table.startup(config({fake_reader(0, {"Alpha", "Avi\0*.avi\0"s}),
                        fake_reader(1, {"Seq", "Seq\0*.seq\0"s, INPUT_FLAG_BY_NAME_ONLY}),
                        fake_reader(2, {"Beta", "All\0*.*\0"s, INPUT_FLAG_VIDEO, true, true}),
                        fake_reader(3, {"Gamma", "Avi\0*.avi\0"s})}));
  // Down on row 0 turns Alpha, Beta, Gamma into Beta, Alpha, Gamma. Settings is then pressed on
  // Beta and on Alpha, and just one of them counts.
  user({{kCtlInputlistDown, 0}, {kCtlInputlistSettings, 0}, {kCtlInputlistSettings, 1}}, kDialogCancel);
  EXPECT_EQ(run_input_priority_dialog(table, nullptr), kDialogCancel);
  EXPECT_EQ(titles_, std::vector<std::string>{"入力プラグインの優先度"});
  EXPECT_EQ(shown_.front(), (std::vector<std::string>{"Alpha", "Beta", "Gamma"}));
  EXPECT_EQ(shown_.back(), (std::vector<std::string>{"Beta", "Alpha", "Gamma"}));
  EXPECT_EQ(fake_counters(2).configs, 1);  // only Beta has settings
  EXPECT_EQ(table.reader(0).priority, 1);
  EXPECT_EQ(table.reader(2).priority, 2);

  // Gamma climbs from row 2 to row 1 and then to row 0, which gives Gamma, Alpha, Beta and so the
  // priorities 0, 1, 2.
  user({{kCtlInputlistUp, 2}, {kCtlInputlistUp, 1}}, kDialogOk);
  EXPECT_EQ(run_input_priority_dialog(table, nullptr), kDialogOk);
  EXPECT_EQ(table.reader(3).priority, 0);  // Gamma first
  EXPECT_EQ(table.reader(0).priority, 1);
  EXPECT_EQ(table.reader(2).priority, 2);
  EXPECT_EQ(table.reader(1).priority, 0);  // the by-name reader is not listed

  user({{kCtlInputlistReset, 0}}, kDialogOk);
  run_input_priority_dialog(table, nullptr);
  EXPECT_EQ(table.reader(0).priority, 0);
  EXPECT_EQ(table.reader(2).priority, 1);
  EXPECT_EQ(table.reader(3).priority, 2);
}

// No runner is installed here, so the dialog answers Cancel and Alpha keeps the priority 1 that
// startup gave it.
TEST_F(PriorityDialogRun, WithoutUserInterfaceNothingChanges) {
  ReaderTable table;
  table.startup(config({fake_reader(0, {"Alpha", "Avi\0*.avi\0"s})}));
  EXPECT_EQ(run_input_priority_dialog(table, nullptr), kDialogCancel);
  EXPECT_EQ(table.reader(0).priority, 1);
}

}  // namespace
}  // namespace zenfir::test
