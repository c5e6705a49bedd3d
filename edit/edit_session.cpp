/*
 * Builds the edit session, guards access to its fixed-size record and swaps in a stored record.
 * The record and the live objects beside it are kept in step here: readers_ goes with the file
 * entries and pasted_images_ with the image_slots flags, so changes to either side belong in these
 * methods. A session comes only from create, which hands it out once each allocation has
 * succeeded.
 */
#include "edit/edit_session.h"

#include <cstdlib>
#include <cstring>

#include "edit/fixed_string.h"

namespace zenfir {
namespace {

// The frame table may hold at most this many frames (the largest `frame` setting).
constexpr int kLargestFrameCount = 8388607;

// Taking the array by reference lets the compiler supply its true length, so a field's capacity
// cannot be misstated; a plain pointer would not compile.
template <std::size_t N>
std::string_view field_view(const char (&field)[N]) {
  return fixed_string_view(std::span<const char>(field, N));
}

template <std::size_t N>
bool store_field(char (&field)[N], std::string_view text) {
  return store_fixed_string(std::span<char>(field, N), text);
}

template <std::size_t N>
void terminate_field(char (&field)[N]) {
  terminate_fixed_string(std::span<char>(field, N));
}

// Values in these slots mean something only to the process that wrote them. Zeroing keeps a loaded
// record from passing stale addresses or handles on to code that would use them.
void clear_session_live_slots(EditSessionImage& image) {
  image.render_image = 0;
  image.display_image = 0;
  image.waveform = 0;
  image.waveform_samples = 0;
  std::memset(image.columns, 0, sizeof image.columns);
  std::memset(image.image_slots, 0, sizeof image.image_slots);
  clear_reader_live_slots(image.media);
  clear_reader_live_slots(image.writer);
  for (auto& file : image.files) clear_reader_live_slots(file.reader);
  clear_compressor_live_slots(image.video_compression);
  for (auto& slot : image.compression_slots) clear_compressor_live_slots(slot);
  clear_converter_live_slots(image.audio_compression);
}

// Stored bytes may fill a field to its last character without a NUL, so this has to run before the
// texts of a loaded record are read.
void terminate_text_fields(EditSessionImage& image) {
  terminate_field(image.file_path);
  terminate_field(image.output_path);
  terminate_field(image.project_path);
  for (auto& name : image.profile_names) terminate_field(name);
  for (auto& file : image.files) terminate_field(file.path);
  terminate_field(image.info_title);
  terminate_field(image.info_comment);
  terminate_field(image.info_rights);
}

}  // namespace

// The record comes from calloc, so it has to go back through free; delete would be undefined
// behaviour.
void EditSession::FreeImage::operator()(EditSessionImage* p) const noexcept { std::free(p); }

EditSession::EditSession(const SessionGeometry& geometry) : geometry_(geometry) {}

EditSession::~EditSession() {
  // Readers end before the image they describe goes away.
  for (auto& reader : readers_) reader.reset();
}

std::unique_ptr<EditSession> EditSession::create(const SessionGeometry& geometry) {
  if (geometry.max_frames < 1 || geometry.max_frames > kLargestFrameCount) return nullptr;
  if (geometry.max_width < 1 || geometry.max_height < 1) return nullptr;

  // The constructor is private, which rules out make_unique. From here on, any early return
  // destroys the partly built session and frees what it already holds.
  std::unique_ptr<EditSession> edit(new EditSession(geometry));
  auto* image = static_cast<EditSessionImage*>(std::calloc(1, sizeof(EditSessionImage)));
  if (!image) return nullptr;
  edit->image_.reset(image);
  if (!edit->columns_.allocate(geometry.max_frames)) return nullptr;
  auto buffers = SharedBuffers::allocate(geometry);
  if (!buffers) return nullptr;
  edit->buffers_ = std::move(*buffers);
  return edit;
}

bool EditSession::set_frame_count(int count) {
  if (count < 0 || count > geometry_.max_frames) return false;
  image_->frame_count = count;
  return true;
}

// The views returned by these getters do not own their text, so copy it before changing the field
// or loading another record.
std::string_view EditSession::file_path() const { return field_view(image_->file_path); }
std::string_view EditSession::output_path() const { return field_view(image_->output_path); }
std::string_view EditSession::project_path() const { return field_view(image_->project_path); }
bool EditSession::set_file_path(std::string_view path) { return store_field(image_->file_path, path); }
bool EditSession::set_output_path(std::string_view path) { return store_field(image_->output_path, path); }
bool EditSession::set_project_path(std::string_view path) {
  return store_field(image_->project_path, path);
}

std::string_view EditSession::profile_name(int index) const {
  if (index < 0 || index >= kMaxProfiles) return {};
  return field_view(image_->profile_names[index]);
}

bool EditSession::set_profile_name(int index, std::string_view name) {
  if (index < 0 || index >= kMaxProfiles) return false;
  return store_field(image_->profile_names[index], name);
}

std::string_view EditSession::info_title() const { return field_view(image_->info_title); }
std::string_view EditSession::info_comment() const { return field_view(image_->info_comment); }
std::string_view EditSession::info_rights() const { return field_view(image_->info_rights); }
bool EditSession::set_info_title(std::string_view text) { return store_field(image_->info_title, text); }
bool EditSession::set_info_comment(std::string_view text) {
  return store_field(image_->info_comment, text);
}
bool EditSession::set_info_rights(std::string_view text) { return store_field(image_->info_rights, text); }

std::string_view EditSession::source_path(int index) const {
  if (!valid_file_index(index)) return {};
  return field_view(image_->files[index].path);
}

bool EditSession::set_source_path(int index, std::string_view path) {
  if (!valid_file_index(index)) return false;
  return store_field(image_->files[index].path, path);
}

std::optional<int> EditSession::first_free_source_index() const {
  // A path is what marks an index as taken. Attaching a reader does not reserve it, so two calls
  // without set_source_path in between return the same index.
  for (int index = 0; index < kMaxSourceFiles; ++index)
    if (!source_in_use(index)) return index;
  return std::nullopt;
}

void EditSession::attach_source_reader(int index, LiveSourceReader reader) {
  if (!valid_file_index(index)) return;  // the reader is ended on the way out
  // A reader already at this index is closed by the assignment, with its own closer.
  readers_[index] = std::move(reader);
}

// The pointer is borrowed: it ends with close_source_file, a newly attached reader or a loaded
// record.
SourceReaderHandle* EditSession::source_reader(int index) const {
  if (!valid_file_index(index)) return nullptr;
  return readers_[index].get();
}

void EditSession::close_source_file(int index) {
  if (!valid_file_index(index)) return;
  readers_[index].reset();
  // Zeroing the entry also empties its path, which makes the index free again for
  // first_free_source_index.
  std::memset(&image_->files[index], 0, sizeof(SourceFileImage));
}

int EditSession::add_pasted_image(std::vector<std::byte> image) {
  // An empty vector is how a free slot is recognised, so an empty image cannot be stored. Slot 0
  // is never handed out, which leaves 0 free to mean failure.
  if (image.empty()) return 0;
  for (int slot = 1; slot <= kMaxPastedImages; ++slot) {
    if (pasted_images_[slot].empty()) {
      set_pasted_image(slot, std::move(image));
      return slot;
    }
  }
  return 0;
}

bool EditSession::set_pasted_image(int slot, std::vector<std::byte> image) {
  if (slot < 1 || slot > kMaxPastedImages) return false;
  // The flag has to be set before the move, after which the parameter's contents can no longer be
  // relied on. Passing an empty image frees the slot.
  image_->image_slots[slot] = image.empty() ? 0 : 1;
  pasted_images_[slot] = std::move(image);
  return true;
}

const std::vector<std::byte>* EditSession::pasted_image(int slot) const {
  if (slot < 1 || slot > kMaxPastedImages || pasted_images_[slot].empty()) return nullptr;
  return &pasted_images_[slot];
}

void EditSession::free_pasted_images() {
  // Swapping with a temporary gives the memory back, whereas clear() would keep the capacity.
  for (auto& image : pasted_images_) std::vector<std::byte>().swap(image);
  std::memset(image_->image_slots, 0, sizeof image_->image_slots);
}

std::span<const std::byte> EditSession::image_bytes() const {
  return {reinterpret_cast<const std::byte*>(image_.get()), sizeof(EditSessionImage)};
}

std::optional<ImageLoadResult> EditSession::load_image_from(std::span<const std::byte> bytes) {
  // Tested before anything is released, so a refused load leaves the current edit whole.
  if (bytes.size() != sizeof(EditSessionImage)) return std::nullopt;

  for (int index = 0; index < kMaxSourceFiles; ++index) readers_[index].reset();
  // Has to come before the copy, because it also zeroes image_slots and would wipe the flags of
  // the stored record.
  free_pasted_images();
  undo_.discard();
  display_.clear();

  // The view bytes are set aside around the copy, which overwrites the whole record.
  uint8_t view[kMainViewSize];
  std::memcpy(view, image_->view, sizeof view);
  std::memcpy(image_.get(), bytes.data(), sizeof(EditSessionImage));
  std::memcpy(image_->view, view, sizeof view);

  ImageLoadResult result;
  // Collected before the slots are cleared below, since the caller has no other way to learn which
  // images were stored.
  for (int slot = 1; slot <= kMaxPastedImages; ++slot)
    result.stored_image_slots[slot] = image_->image_slots[slot] != 0;

  clear_session_live_slots(*image_);
  terminate_text_fields(*image_);
  image_->session_flags &= ~kSessionBusy;
  // With max_frames at 1000, a stored count of 1000 is kept, while 1001 or -1 becomes 0.
  if (image_->frame_count < 0 || image_->frame_count > geometry_.max_frames)
    image_->frame_count = 0;
  return result;
}

}  // namespace zenfir
