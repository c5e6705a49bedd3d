/*
 * Reads the line-based resource text into a ResourceBundle, or reports the first fault with its
 * line number. Each line is cut into tokens, and statement hands them to the handler of the
 * innermost open block. Handlers check counts, ranges and duplicates before storing, and open or
 * close blocks on a stack that must be empty at the end. A fault is thrown as ParseError from any
 * depth and caught in parse_resources, which then drops the partial bundle and the symbols noted
 * so far.
 */
#include "resources/resource_parser.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace zenfir {
namespace {

// `quoted` must travel with the text: a bare end closes a block, while a quoted "end" is ordinary
// text. The optional symbolic names are recognised by the same flag.
struct Token {
  std::string text;
  bool quoted = false;
};

// Carries the first fault up to parse_resources.
struct ParseError {
  std::string message;
};

// Checks one UTF-8 sequence at `pos`; returns its length or 0 when it is not valid
// (overlong forms, surrogates and code points above U+10FFFF are refused).
std::size_t utf8_sequence_length(std::string_view s, std::size_t pos) {
  const auto b0 = static_cast<unsigned char>(s[pos]);
  if (b0 < 0x80) return 1;
  std::size_t len = 0;
  uint32_t cp = 0;
  // The lead byte gives the length and the top bits of the code point: 0xE3 matches the second
  // test, so len is 3 and cp starts as 0x03.
  if ((b0 & 0xE0) == 0xC0) {
    len = 2;
    cp = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3;
    cp = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4;
    cp = b0 & 0x07;
  } else {
    return 0;
  }
  // Without this a sequence cut off at the end of the line would be read past its end.
  if (pos + len > s.size()) return 0;
  for (std::size_t i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(s[pos + i]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  // Indexed by length, the smallest code point that needs that many bytes. For C0 AF the loop
  // yields cp 0x2F, which is below 0x80, so the two-byte form is refused.
  static constexpr std::array<uint32_t, 5> kMinimum = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMinimum[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

bool is_name_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         c == '_' || c == '.' || c == '-';
}

// Holds the state of one parse and is good for a single run, since run moves the bundle out.
// blocks_ tells which handler gets a line; menu_, item_stack_ and dialog_ point into bundle_ at
// the place being filled and mean something only while the matching block is open.
class Parser {
 public:
  Parser(std::string_view text, const ResourceLimits& limits, std::vector<ResourceSymbol>* symbols)
      : text_(text), limits_(limits), symbols_(symbols) {}

  ResourceBundle run() {
    if (text_.size() > limits_.max_input_bytes) {
      fail_at(1, "the text is larger than " + std::to_string(limits_.max_input_bytes) + " bytes");
    }
    // The byte order mark is dropped after the size check, so it counts towards the limit. Left in
    // place, it would be refused as a non-ASCII character on the first line.
    if (text_.starts_with("\xEF\xBB\xBF")) text_.remove_prefix(3);
    std::size_t pos = 0;
    // `<=` lets an empty text, or the empty rest after a final newline, count as a line. "end\n"
    // therefore has two lines, and a missing "end" is reported at the second.
    while (pos <= text_.size()) {
      ++line_;
      std::size_t end = text_.find('\n', pos);
      if (end == std::string_view::npos) end = text_.size();
      std::string_view line = text_.substr(pos, end - pos);
      if (line.size() > limits_.max_line_bytes) {
        fail("the line is longer than " + std::to_string(limits_.max_line_bytes) + " bytes");
      }
      // Accepts CR LF line ends. The CR has already counted towards the line limit; any other CR
      // is refused later as a control character.
      if (line.ends_with('\r')) line.remove_suffix(1);
      statement(tokenize(line));
      if (end == text_.size()) break;
      pos = end + 1;
    }
    if (!blocks_.empty()) {
      const Block& open = blocks_.back();
      fail_at(line_, std::string("\"end\" missing for the ") + open.what + " opened at line " +
                         std::to_string(open.line));
    }
    return std::move(bundle_);
  }

 private:
  enum class BlockKind { strings, menu, popup, dialog };
  struct Block {
    BlockKind kind;
    const char* what;
    int line;
  };

  [[noreturn]] void fail(const std::string& message) const { fail_at(line_, message); }
  [[noreturn]] static void fail_at(int line, const std::string& message) {
    throw ParseError{"line " + std::to_string(line) + ": " + message};
  }

  // A bare word ends at a blank, a quote or a #, so no blank is needed between tokens: item
  // 10"Open"#x gives item, 10 and the quoted Open. A # inside quotes is part of the text because
  // quoted_text consumes it first.
  std::vector<Token> tokenize(std::string_view line) const {
    std::vector<Token> tokens;
    std::size_t i = 0;
    while (i < line.size()) {
      const char c = line[i];
      if (c == ' ' || c == '\t') {
        ++i;
        continue;
      }
      if (c == '#') break;
      if (c == '"') {
        // quoted_text moves i past the closing quote, so the loop goes on with the character after
        // it.
        tokens.push_back({quoted_text(line, i), true});
        continue;
      }
      Token token;
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '"' &&
             line[i] != '#') {
        const auto b = static_cast<unsigned char>(line[i]);
        if (b < 0x20 || b == 0x7F) fail("control character outside a text");
        if (b >= 0x80) fail("unexpected non-ASCII character outside a text");
        token.text.push_back(line[i++]);
      }
      tokens.push_back(std::move(token));
    }
    return tokens;
  }

  // Reads a quoted text starting at line[i] == '"'; leaves i after the closing quote.
  std::string quoted_text(std::string_view line, std::size_t& i) const {
    std::string out;
    ++i;
    for (;;) {
      if (i >= line.size()) fail("text without a closing quote");
      const char c = line[i];
      const auto b = static_cast<unsigned char>(c);
      if (c == '"') {
        ++i;
        break;
      }
      if (c == '\\') {
        if (i + 1 >= line.size()) fail("text without a closing quote");
        const char e = line[i + 1];
        switch (e) {
          case 'n': out.push_back('\n'); break;
          case 't': out.push_back('\t'); break;
          case '"': out.push_back('"'); break;
          case '\\': out.push_back('\\'); break;
          default: {
            // The offending character is quoted in the message only when it is printable ASCII;
            // otherwise a lone byte of a longer sequence could make the message itself invalid
            // UTF-8.
            std::string shown(1, e);
            if (static_cast<unsigned char>(e) < 0x20 || static_cast<unsigned char>(e) >= 0x7F) {
              shown = "?";
            }
            fail("unknown escape \\" + shown + " in a text");
          }
        }
        i += 2;
      } else if (b < 0x20 || b == 0x7F) {
        fail("control character in a text (write \\n or \\t)");
      } else {
        // Whole sequences are copied at once, so the next round starts on a character boundary.
        const std::size_t len = utf8_sequence_length(line, i);
        if (len == 0) fail("text is not valid UTF-8");
        out.append(line.substr(i, len));
        i += len;
      }
      // Measured on the decoded text, so an escape such as \n counts as one byte, not two.
      if (out.size() > limits_.max_text_bytes) {
        fail("text longer than " + std::to_string(limits_.max_text_bytes) + " bytes");
      }
    }
    return out;
  }

  // Accepts an optional minus, then decimal or 0x digits: "-0x10" loses its sign and prefix, reads
  // 16 in base 16 and returns -16. "0x-5" is refused, as are trailing characters and values too
  // large for int64_t. Callers pass bounds that fit an int, which is what makes their casts
  // lossless.
  int64_t number(const Token& token, const char* what, int64_t lo, int64_t hi) const {
    if (token.quoted) fail(std::string("expected a number for the ") + what);
    std::string_view s = token.text;
    bool negative = false;
    if (s.starts_with('-')) {
      negative = true;
      s.remove_prefix(1);
    }
    int base = 10;
    if (s.starts_with("0x") || s.starts_with("0X")) {
      base = 16;
      s.remove_prefix(2);
    }
    int64_t value = 0;
    // from_chars would take a second sign; only digits may follow ours.
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) s = {};
    const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value, base);
    if (s.empty() || ec != std::errc() || ptr != s.data() + s.size()) {
      fail(std::string("expected a number for the ") + what + ", found \"" + token.text + "\"");
    }
    // The value read is never negative here, so negating it cannot overflow.
    if (negative) value = -value;
    if (value < lo || value > hi) {
      fail(std::string("the ") + what + " " + std::to_string(value) + " is outside " +
           std::to_string(lo) + ".." + std::to_string(hi));
    }
    return value;
  }

  // An empty quoted text is accepted; only a missing pair of quotes is a fault.
  std::string text_arg(const Token& token, const char* what) const {
    if (!token.quoted) fail(std::string("expected a quoted text for the ") + what);
    return token.text;
  }

  // A symbolic name, written bare between an id and its text.
  std::string symbol_arg(const Token& token) const {
    if (!is_symbolic_name(token.text)) {
      fail("invalid symbolic name \"" + token.text +
           "\" (an upper-case letter, then upper-case letters, digits and _)");
    }
    return token.text;
  }

  // Symbols go straight into the caller's list, before the parse is known to succeed;
  // parse_resources cuts them off again on failure.
  void note_symbol(ResourceSymbolKind kind, std::string scope, std::string name, int id) {
    if (symbols_) symbols_->push_back({kind, std::move(scope), std::move(name), id, line_});
  }

  // A name stands for one id and an id has one name, so that constants generated from the
  // names cannot disagree with the texts. `by_name` and `by_id` remember where each was
  // first given.
  struct Given {
    int id;
    std::string name;
    int line;
  };
  // Pass `by_id` where an id may legally occur more than once, as commands do: item 100 OPEN in
  // two menus passes, but 101 OPEN or 100 LOAD after it fails. Strings and controls pass null
  // because a repeated id is refused by their own handlers. try_emplace keeps the first entry, so
  // messages point at the line where the name was first given.
  void check_symbol(std::map<std::string, Given, std::less<>>& by_name, std::map<int, Given>* by_id,
                    const std::string& name, int id, const char* what) const {
    if (const auto it = by_name.find(name); it != by_name.end() && it->second.id != id) {
      fail("the name " + name + " is given to " + what + " " + std::to_string(it->second.id) +
           " at line " + std::to_string(it->second.line) + " already");
    }
    if (by_id) {
      if (const auto it = by_id->find(id); it != by_id->end() && it->second.name != name) {
        fail(std::string(what) + " " + std::to_string(id) + " is named " + it->second.name +
             " at line " + std::to_string(it->second.line) + " already");
      }
      by_id->try_emplace(id, Given{id, name, line_});
    }
    by_name.try_emplace(name, Given{id, name, line_});
  }

  // Quotes allow a name with blanks or other characters; a bare name is held to is_name_char. Only
  // the quoted form can be empty, since the tokenizer makes no empty bare word.
  std::string name_arg(const Token& token, const char* what) const {
    if (token.quoted) {
      if (token.text.empty()) fail(std::string("empty ") + what);
      return token.text;
    }
    for (char c : token.text) {
      if (!is_name_char(c)) fail(std::string("invalid character in the ") + what);
    }
    return token.text;
  }

  // Must run before a handler indexes its tokens. When there are too many, t[max] is the first
  // surplus one, and the message shows it.
  void expect_count(const std::vector<Token>& t, std::size_t min, std::size_t max,
                    const char* what) const {
    if (t.size() < min) fail(std::string("too few values for ") + what);
    if (t.size() > max) fail(std::string("unexpected \"") + t[max].text + "\" after " + what);
  }

  static bool keyword_is(const Token& token, std::string_view keyword) {
    return !token.quoted && token.text == keyword;
  }

  void statement(const std::vector<Token>& t) {
    // Blank lines and lines holding only a comment arrive here without tokens.
    if (t.empty()) return;
    // Tested before the block kind, so one rule closes every sort of block and no handler has to
    // know the keyword.
    if (keyword_is(t[0], "end")) {
      expect_count(t, 1, 1, "end");
      end_block();
      return;
    }
    if (blocks_.empty()) {
      top_level(t);
      return;
    }
    switch (blocks_.back().kind) {
      case BlockKind::strings: string_entry(t); break;
      case BlockKind::menu:
      case BlockKind::popup: menu_entry(t); break;
      case BlockKind::dialog: dialog_entry(t); break;
    }
  }

  void top_level(const std::vector<Token>& t) {
    if (keyword_is(t[0], "strings")) {
      expect_count(t, 1, 1, "strings");
      blocks_.push_back({BlockKind::strings, "strings block", line_});
    } else if (keyword_is(t[0], "menu")) {
      expect_count(t, 2, 2, "menu");
      std::string name = name_arg(t[1], "menu name");
      if (bundle_.menus.size() >= limits_.max_menus) fail("too many menus");
      if (bundle_.menus.contains(name)) fail("menu \"" + name + "\" is defined twice");
      // The entry is created first and filled in place. Menus are added only at top level, so no
      // other menu is inserted while menu_ and item_stack_ point into this one.
      MenuResource& menu = bundle_.menus[name];
      menu.name = name;
      menu_ = &menu;
      menu_items_ = 0;
      // The bottom entry is the menu's own list; each open popup adds one above it, so the size is
      // one plus the number of open popups.
      item_stack_.assign(1, &menu.items);
      note_symbol(ResourceSymbolKind::menu, {}, name, 0);
      blocks_.push_back({BlockKind::menu, "menu", line_});
    } else if (keyword_is(t[0], "dialog")) {
      expect_count(t, 4, 4, "dialog");
      std::string name = name_arg(t[1], "dialog name");
      if (bundle_.dialogs.size() >= limits_.max_dialogs) fail("too many dialogs");
      if (bundle_.dialogs.contains(name)) fail("dialog \"" + name + "\" is defined twice");
      DialogTemplate& dialog = bundle_.dialogs[name];
      dialog.name = name;
      dialog.width = static_cast<int>(number(t[2], "dialog width", 1, 32767));
      dialog.height = static_cast<int>(number(t[3], "dialog height", 1, 32767));
      dialog_ = &dialog;
      // Control ids and names start afresh for each dialog, unlike string and command names, which
      // are checked across the whole text.
      control_ids_.clear();
      control_names_.clear();
      note_symbol(ResourceSymbolKind::dialog, {}, name, 0);
      blocks_.push_back({BlockKind::dialog, "dialog", line_});
    } else if (keyword_is(t[0], "language")) {
      expect_count(t, 2, 2, "language");
      if (t[1].quoted || !is_language_tag(t[1].text)) {
        fail("invalid language \"" + t[1].text + "\" (a tag such as en, en_US or ja_JP)");
      }
      // An empty language can stand for "not given yet" because is_language_tag refuses an empty
      // tag.
      if (!bundle_.language.empty()) fail("the language is given twice");
      bundle_.language = t[1].text;
    } else {
      fail("expected strings, menu or dialog (or language), found \"" + t[0].text + "\"");
    }
  }

  void end_block() {
    if (blocks_.empty()) fail("\"end\" without an open block");
    const BlockKind kind = blocks_.back().kind;
    blocks_.pop_back();
    // Menus and popups each pushed one list when they opened. Popping it makes the parent's list
    // current again, so items after a popup's "end" land beside the popup.
    if (kind == BlockKind::popup || kind == BlockKind::menu) item_stack_.pop_back();
    if (kind == BlockKind::menu) menu_ = nullptr;
    if (kind == BlockKind::dialog) dialog_ = nullptr;
  }

  void string_entry(const std::vector<Token>& t) {
    // With 1000 READ_FAILED "text" the second token is bare, so three tokens are required and the
    // text is the third. With 1000 "text" two are required. A bare second token with nothing after
    // it is treated as the text, and text_arg reports the missing quotes.
    const bool named = t.size() > 2 && !t[1].quoted;
    expect_count(t, named ? 3 : 2, named ? 3 : 2, "a string");
    const int id = static_cast<int>(number(t[0], "string id", 0, 65535));
    const std::string name = named ? symbol_arg(t[1]) : std::string();
    std::string value = text_arg(t[named ? 2 : 1], "string text");
    if (bundle_.strings.size() >= limits_.max_strings) fail("too many strings");
    // emplace leaves an existing entry alone and reports false, which exposes the duplicate id.
    if (!bundle_.strings.emplace(id, std::move(value)).second) {
      fail("string " + std::to_string(id) + " is defined twice");
    }
    if (named) {
      check_symbol(string_names_, nullptr, name, id, "string");
      bundle_.string_names.emplace(id, name);
      note_symbol(ResourceSymbolKind::string, {}, name, id);
    }
  }

  // Counts separators, items and popups at every level of the open menu together; only a new menu
  // resets the count.
  void count_menu_item() {
    if (++menu_items_ > limits_.max_menu_items) fail("too many items in the menu");
  }

  void menu_entry(const std::vector<Token>& t) {
    std::vector<MenuItem>& items = *item_stack_.back();
    if (keyword_is(t[0], "separator")) {
      expect_count(t, 1, 1, "separator");
      count_menu_item();
      MenuItem item;
      item.kind = MenuItemKind::separator;
      items.push_back(std::move(item));
    } else if (keyword_is(t[0], "item")) {
      // item 100 OPEN "Open" grayed has a name, so the text is t[3] and flags start at 4; without
      // OPEN they move to t[2] and 3. The limit of three further tokens matches the three flags,
      // each allowed once.
      const bool named = t.size() > 3 && !t[2].quoted;
      const std::size_t first_flag = named ? 4 : 3;
      expect_count(t, first_flag, first_flag + 3, "item");
      count_menu_item();
      MenuItem item;
      item.id = static_cast<int>(number(t[1], "command id", 0, 65535));
      if (named) {
        item.name = symbol_arg(t[2]);
        check_symbol(command_names_, &command_ids_, item.name, item.id, "command");
        note_symbol(ResourceSymbolKind::command, {}, item.name, item.id);
      }
      item.text = text_arg(t[first_flag - 1], "item text");
      for (std::size_t i = first_flag; i < t.size(); ++i) {
        bool* flag = nullptr;
        if (keyword_is(t[i], "grayed")) flag = &item.grayed;
        else if (keyword_is(t[i], "checked")) flag = &item.checked;
        else if (keyword_is(t[i], "radio")) flag = &item.radio;
        else fail("unknown item flag \"" + t[i].text + "\"");
        if (*flag) fail("item flag \"" + t[i].text + "\" given twice");
        *flag = true;
      }
      items.push_back(std::move(item));
    } else if (keyword_is(t[0], "popup")) {
      expect_count(t, 2, 3, "popup");
      count_menu_item();
      // With a limit of 2, the first popup sees size 1 and the second size 2, but a third sees 3
      // and fails. The stack has not grown yet at this point.
      if (static_cast<int>(item_stack_.size()) > limits_.max_menu_depth) {
        fail("popups nested deeper than " + std::to_string(limits_.max_menu_depth) + " levels");
      }
      MenuItem item;
      item.kind = MenuItemKind::popup;
      item.text = text_arg(t[1], "popup text");
      if (t.size() == 3) {
        if (!keyword_is(t[2], "grayed")) fail("unknown popup flag \"" + t[2].text + "\"");
        item.grayed = true;
      }
      // The item has to be in its parent's list before its address is taken. The pointer stays
      // valid because new entries go to the top of item_stack_, so the parent's list cannot grow
      // and reallocate until this popup is closed and its pointer popped.
      items.push_back(std::move(item));
      item_stack_.push_back(&items.back().items);
      blocks_.push_back({BlockKind::popup, "popup", line_});
    } else {
      fail("expected item, separator, popup or end in a menu, found \"" + t[0].text + "\"");
    }
  }

  static std::optional<ControlType> control_type_of(const Token& token) {
    if (token.quoted) return std::nullopt;
    static const std::map<std::string_view, ControlType> kTypes = {
        {"static", ControlType::static_text}, {"edit", ControlType::edit},
        {"check", ControlType::check_box},    {"radio", ControlType::radio},
        {"combo", ControlType::combo_box},    {"list", ControlType::list_box},
        {"button", ControlType::button},      {"group", ControlType::group_box},
        {"trackbar", ControlType::trackbar},
    };
    const auto it = kTypes.find(token.text);
    if (it == kTypes.end()) return std::nullopt;
    return it->second;
  }

  static std::optional<uint32_t> style_flag_of(std::string_view word) {
    static const std::map<std::string_view, uint32_t> kFlags = {
        {"default", control_style::default_button},
        {"disabled", control_style::disabled},
        {"hidden", control_style::hidden},
        {"group", control_style::group},
        {"number", control_style::number},
        {"readonly", control_style::read_only},
        {"multiline", control_style::multiline},
        {"right", control_style::align_right},
        {"center", control_style::align_center},
        {"vscroll", control_style::vscroll},
        {"hscroll", control_style::hscroll},
        {"sort", control_style::sort},
        {"editable", control_style::editable},
        {"vertical", control_style::vertical},
        {"border", control_style::border},
        {"multiselect", control_style::multi_select},
        {"notify", control_style::notify},
    };
    const auto it = kFlags.find(word);
    if (it == kFlags.end()) return std::nullopt;
    return it->second;
  }

  void dialog_entry(const std::vector<Token>& t) {
    DialogTemplate& dialog = *dialog_;
    if (keyword_is(t[0], "title")) {
      expect_count(t, 2, 2, "title");
      // Once a control exists the header is closed, so title and font lines cannot follow or mix
      // with controls.
      if (!dialog.controls.empty()) fail("title must come before the controls");
      dialog.title = text_arg(t[1], "title");
      return;
    }
    if (keyword_is(t[0], "font")) {
      expect_count(t, 3, 3, "font");
      if (!dialog.controls.empty()) fail("font must come before the controls");
      dialog.font_name = text_arg(t[1], "font name");
      dialog.font_size = static_cast<int>(number(t[2], "font size", 1, 72));
      return;
    }
    const std::optional<ControlType> type = control_type_of(t[0]);
    if (!type) fail("expected a control type, title, font or end, found \"" + t[0].text + "\"");
    // A bare third token is a name and shifts the rest by one: edit 32000 WIDTH "" 5 5 40 12 has
    // its text at t[3] and x at t[4], and flags would start at t[8]. Without WIDTH those are t[2],
    // t[3] and t[7].
    const bool named = t.size() > 2 && !t[2].quoted;
    const std::size_t at = named ? 1 : 0;  // shift of the values after a name
    // Guards the fixed indices below; the highest one read without a loop is 6 + at.
    if (t.size() < 7 + at) fail("a control needs an id, a text, x, y, width and height");
    if (dialog.controls.size() >= limits_.max_controls) fail("too many controls in the dialog");
    DialogControl control;
    control.type = *type;
    control.id = static_cast<int>(number(t[1], "control id", kNoControlId, 65535));
    if (named) {
      control.name = symbol_arg(t[2]);
      if (control.id == kNoControlId) fail("a control without an id cannot have a name");
      check_symbol(control_names_, nullptr, control.name, control.id, "control");
    }
    control.text = text_arg(t[2 + at], "control text");
    control.x = static_cast<int>(number(t[3 + at], "x position", -32768, 32767));
    control.y = static_cast<int>(number(t[4 + at], "y position", -32768, 32767));
    control.w = static_cast<int>(number(t[5 + at], "width", 0, 32767));
    control.h = static_cast<int>(number(t[6 + at], "height", 0, 32767));
    for (std::size_t i = 7 + at; i < t.size(); ++i) {
      const std::optional<uint32_t> flag = t[i].quoted ? std::nullopt : style_flag_of(t[i].text);
      if (!flag) fail("unknown control flag \"" + t[i].text + "\"");
      // A word is refused if any of its bits is already set, so flag words that shared a bit could
      // not be combined.
      if (control.style & *flag) fail("control flag \"" + t[i].text + "\" given twice");
      control.style |= *flag;
    }
    // Controls without an id may repeat; any other id must be unique in the dialog, names or not.
    if (control.id != kNoControlId && !control_ids_.insert(control.id).second) {
      fail("control id " + std::to_string(control.id) + " is used twice in dialog \"" +
           dialog.name + "\"");
    }
    // Comes after the duplicate check and before the move, which leaves control.name unspecified.
    if (named) note_symbol(ResourceSymbolKind::control, dialog.name, control.name, control.id);
    dialog.controls.push_back(std::move(control));
  }

  std::string_view text_;
  // A reference, so the limits passed in must outlive the parser.
  const ResourceLimits& limits_;
  std::vector<ResourceSymbol>* symbols_;
  std::map<std::string, Given, std::less<>> string_names_;
  std::map<std::string, Given, std::less<>> command_names_;
  // First name given to each command id; needed because the same command may be listed in several
  // menus.
  std::map<int, Given> command_ids_;
  std::map<std::string, Given, std::less<>> control_names_;  // of the open dialog
  // Raised before a line is read, so messages count from 1.
  int line_ = 0;
  ResourceBundle bundle_;
  std::vector<Block> blocks_;
  MenuResource* menu_ = nullptr;
  std::size_t menu_items_ = 0;
  // Lists from the open menu down to the innermost popup; the last one receives new items. Not
  // empty while a menu is open.
  std::vector<std::vector<MenuItem>*> item_stack_;
  DialogTemplate* dialog_ = nullptr;
  std::set<int> control_ids_;
};

}  // namespace

// Accepts two or three lower-case letters, optionally followed by _ and a region of two capitals
// or three digits. "en" ends after the letters and passes, "es_419" passes by its digits, and
// "en_" fails because its region is empty.
bool is_language_tag(std::string_view tag) {
  const auto lower = [](char c) { return c >= 'a' && c <= 'z'; };
  const auto upper = [](char c) { return c >= 'A' && c <= 'Z'; };
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  std::size_t i = 0;
  while (i < tag.size() && lower(tag[i])) ++i;
  if (i < 2 || i > 3) return false;
  if (i == tag.size()) return true;
  if (tag[i] != '_') return false;
  const std::string_view region = tag.substr(i + 1);
  if (region.size() == 2) return upper(region[0]) && upper(region[1]);
  return region.size() == 3 && digit(region[0]) && digit(region[1]) && digit(region[2]);
}

bool is_symbolic_name(std::string_view name) {
  if (name.empty() || name[0] < 'A' || name[0] > 'Z') return false;
  for (char c : name) {
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
}

// Returns a complete bundle or nothing. `error` and `symbols` may be null; `error` is written only
// on failure, and `symbols` is appended to, so entries already in the list survive either way.
std::optional<ResourceBundle> parse_resources(std::string_view text, std::string* error,
                                              const ResourceLimits& limits,
                                              std::vector<ResourceSymbol>* symbols) {
  const std::size_t symbols_before = symbols ? symbols->size() : 0;
  try {
    Parser parser(text, limits, symbols);
    return parser.run();
  } catch (const ParseError& e) {
    if (error) *error = e.message;
  } catch (const std::bad_alloc&) {
    if (error) *error = "not enough memory to read the resources";
  }
  // Removes what this parse appended before it failed, and nothing older.
  if (symbols) symbols->resize(symbols_before);
  return std::nullopt;
}

}  // namespace zenfir
