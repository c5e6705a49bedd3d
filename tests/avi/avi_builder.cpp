/*
 * Serialises a complete little-endian AVI in memory and edits finished ones in place. build_avi
 * generates all frame and audio content first, then writes the headers, then one movi list per
 * RIFF segment, noting the position of each chunk as it goes. Those positions feed the ix and idx1
 * indexes and, once the last segment is closed, the super indexes, whose space was reserved in the
 * headers. Later patches overwrite bytes without inserting any, so offsets recorded in
 * AviFixture::at stay valid. The RIFF helpers at the end walk the top-level chunks of a byte
 * string and share no state with the builder.
 */
#include "avi/avi_builder.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace zenfir::test {

namespace {

// Append-only RIFF writer over one string. Lists may nest, but the inner one has to be closed
// before the outer one, because a list's size is measured up to the current end of the buffer.
class Riff {
 public:
  std::string b;

  std::size_t pos() const { return b.size(); }
  void u8(std::uint8_t v) { b.push_back(static_cast<char>(v)); }
  void u16(std::uint16_t v) {
    u8(static_cast<std::uint8_t>(v));
    u8(static_cast<std::uint8_t>(v >> 8));
  }
  void u32(std::uint32_t v) {
    u16(static_cast<std::uint16_t>(v));
    u16(static_cast<std::uint16_t>(v >> 16));
  }
  void u64(std::uint64_t v) {
    u32(static_cast<std::uint32_t>(v));
    u32(static_cast<std::uint32_t>(v >> 32));
  }
  // Cuts longer names to four characters but does not pad shorter ones, so callers must pass at
  // least four ("rec " carries its space).
  void id(const std::string& fourcc) { b.append(fourcc.substr(0, 4)); }
  void zeros(std::size_t n) { b.append(n, '\0'); }
  void set32(std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  }
  void set64(std::size_t at, std::uint64_t v) {
    set32(at, static_cast<std::uint32_t>(v));
    set32(at + 4, static_cast<std::uint32_t>(v >> 32));
  }

  // Returns the header position; the size is filled by close().
  std::size_t open(const std::string& list_id, const std::string& type) {
    const std::size_t at = pos();
    id(list_id);
    u32(0);
    id(type);
    return at;
  }
  void close(std::size_t at) {
    // The size counts the type FourCC and the contents but not the 8 header bytes: a list opened
    // at 0 that holds one chunk with 3 data bytes ends at 12 + 8 + 3 + 1 = 24 and gets size 16. It
    // must be set before the pad byte is added, since RIFF leaves padding out of the size.
    set32(at + 4, static_cast<std::uint32_t>(pos() - at - 8));
    if (pos() & 1) u8(0);
  }
  std::size_t chunk(const std::string& chunk_id, const std::string& data) {
    const std::size_t at = pos();
    id(chunk_id);
    u32(static_cast<std::uint32_t>(data.size()));
    b.append(data);
    // Every chunk starts at an even offset, so an odd position here means odd data. The pad byte
    // is not part of the size written above.
    if (pos() & 1) u8(0);
    return at;
  }
};

std::string le32s(std::uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}
std::string le16s(std::uint16_t v) { return le32s(v).substr(0, 2); }

// Two decimal digits plus suffix, so stream 1 with "wb" gives "01wb". Valid for streams 0 to 99.
std::string stream_id(int stream, const char* suffix) {
  std::string s = "00";
  s[0] = static_cast<char>('0' + stream / 10);
  s[1] = static_cast<char>('0' + stream % 10);
  return s + suffix;
}

// Builds the 56 bytes of a strh chunk. type must have exactly four characters, or all later fields
// shift. rate / scale gives units per second, and length is counted in those same units.
std::string stream_header(const char* type, std::uint32_t handler, std::uint32_t scale, std::uint32_t rate,
                          std::uint32_t length, std::uint32_t sample_size) {
  std::string h = type;
  h += le32s(handler) + le32s(0) + le16s(0) + le16s(0) + le32s(0);
  h += le32s(scale) + le32s(rate) + le32s(0) + le32s(length) + le32s(0) + le32s(0xFFFFFFFF) + le32s(sample_size);
  h += le16s(0) + le16s(0) + le16s(32) + le16s(16);
  return h;
}

// The size field stays 40 even with extra bytes; only the enclosing strf chunk size grows with
// them. The picture is fixed at 32x16, matching avih and the frame rectangle in strh, and frame
// data is not real pixels of that size.
std::string bitmap_header(std::uint16_t bit_count, std::uint32_t compression, const std::string& extra) {
  std::string h = le32s(40) + le32s(32) + le32s(16) + le16s(1) + le16s(bit_count) + le32s(compression);
  h += le32s(32 * 16 * 3) + le32s(0) + le32s(0) + le32s(0) + le32s(0);
  return h + extra;
}

// What the index writers need to know about one chunk already written to movi.
struct Chunk {
  int frame = -1;  // video frame number, -1 for audio and foreign chunks
  bool audio = false;
  bool key = true;
  std::string id;
  std::size_t header_pos = 0;
  std::uint32_t size = 0;
};

}  // namespace

std::string test_frame(int i) {
  // Sizes range from 30 to 90 bytes: frame 0 has 30, frame 1 has 67, frame 2 has 30 + 74 % 61 =
  // 43. i must not be negative. With at least 30 bytes, the two marker bytes set below always fit.
  const int size = 30 + (i * 37) % 61;
  std::string s(static_cast<std::size_t>(size), '\0');
  for (int k = 0; k < size; ++k) s[k] = static_cast<char>((i * 7 + k * 3 + 1) & 0xFF);
  s[0] = 'F';
  s[1] = static_cast<char>(i);
  return s;
}

std::size_t AviFixture::field(const std::string& name) const {
  const auto it = at.find(name);
  // An offset is recorded only if the spec produced that field, so asking for "idx1" in a file
  // built without one throws instead of yielding a bogus offset.
  if (it == at.end()) throw std::runtime_error("no field " + name);
  return it->second;
}
// Overwrites in place without moving anything. The caller must keep offset + 4 within bytes.
void AviFixture::put32(std::size_t offset, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}
void AviFixture::put16(std::size_t offset, std::uint16_t value) {
  bytes[offset] = static_cast<char>(value & 0xFF);
  bytes[offset + 1] = static_cast<char>(value >> 8);
}
std::uint32_t AviFixture::get32(std::size_t offset) const {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(bytes[offset + i]);
  return v;
}

AviFixture build_avi(const AviSpec& spec) {
  AviFixture fx;
  Riff r;
  const bool odml = spec.index == AviIndexKind::open_dml;
  const int segments = odml ? std::max(spec.open_dml_segments, 1) : 1;
  constexpr int kSuperCapacity = 16;

  // Streams are numbered in the order their strl lists are written below, because AVI takes the
  // stream number from that order. With all three present the extra stream is 0, video 1 and audio
  // 2; an absent stream keeps -1.
  int next_stream = 0;
  const int extra_stream = spec.extra_video_first ? next_stream++ : -1;
  fx.video_stream = spec.video ? next_stream++ : -1;
  fx.audio_stream = spec.audio ? next_stream++ : -1;

  // Content first, so that headers can state lengths.
  for (int i = 0; i < spec.frames; ++i) {
    const bool dropped = std::find(spec.dropped.begin(), spec.dropped.end(), i) != spec.dropped.end();
    fx.frames.push_back(dropped ? std::string() : test_frame(i));
    // A dropped frame is never a keyframe, even on the interval. An interval of 0 gives no
    // keyframes, and testing it first avoids a modulo by zero.
    fx.keyframes.push_back(!dropped && spec.keyframe_interval > 0 && i % spec.keyframe_interval == 0);
  }
  // PCM works in whole sample blocks, 2 * 16 / 8 = 4 bytes by default. VBR audio uses single bytes
  // as its unit, which also allows odd chunk sizes and so exercises padding.
  const std::uint16_t block = spec.vbr_audio ? 1 : static_cast<std::uint16_t>(spec.channels * spec.bits / 8);
  fx.block_align = block;
  for (int i = 0; spec.audio && i < spec.frames; ++i) {
    // The amount differs from step to step, so a reader cannot assume a constant chunk size: PCM
    // chunks hold 50 to 89 blocks, VBR chunks 20 to 49 bytes.
    const int units = spec.vbr_audio ? 20 + (i * 7) % 30 : 50 + (i * 13) % 40;
    std::string a(static_cast<std::size_t>(units) * block, '\0');
    for (std::size_t k = 0; k < a.size(); ++k) a[k] = static_cast<char>((i * 31 + k * 5 + 7) & 0xFF);
    fx.audio_chunks.push_back(a);
    fx.audio += a;
  }

  // Stays open until the first segment ends, so its size covers the headers, the first movi and
  // idx1.
  const std::size_t riff = r.open("RIFF", "AVI ");
  fx.at["riff.size"] = riff + 4;
  const std::size_t hdrl = r.open("LIST", "hdrl");
  fx.at["hdrl.size"] = hdrl + 4;
  {
    // Microseconds per frame: 1000000 * 1 / 25 = 40000 by default. The max keeps a rate of 0 from
    // dividing by zero.
    std::string avih = le32s(1000000 * spec.video_scale / std::max<std::uint32_t>(spec.video_rate, 1));
    avih += le32s(0) + le32s(0) + le32s(0x10) + le32s(static_cast<std::uint32_t>(spec.frames)) + le32s(0);
    avih += le32s(static_cast<std::uint32_t>(next_stream)) + le32s(0) + le32s(32) + le32s(16);
    avih += std::string(16, '\0');
    fx.at["avih"] = r.chunk("avih", avih);
  }
  std::size_t video_indx = 0, audio_indx = 0;
  // Reserves a zeroed super index of 24 + 16 * 16 = 280 bytes. It sits in the headers, but its
  // entries point at index chunks not yet written, so fill_super patches it at the end. Its fixed
  // size keeps all later offsets stable.
  const auto super_index_placeholder = [&](const std::string& name) {
    const std::size_t at = r.chunk("indx", std::string(24 + 16 * kSuperCapacity, '\0'));
    fx.at[name] = at;
    return at;
  };
  if (spec.extra_video_first) {
    const std::size_t strl = r.open("LIST", "strl");
    r.chunk("strh", stream_header("vids", 0x31545354, 1, 10, static_cast<std::uint32_t>(spec.frames), 0));
    r.chunk("strf", bitmap_header(24, 0x31545354, ""));
    r.close(strl);
  }
  if (spec.video) {
    const std::size_t strl = r.open("LIST", "strl");
    fx.at["video.strl.size"] = strl + 4;
    fx.at["video.strh"] = r.chunk("strh", stream_header("vids", spec.handler, spec.video_scale, spec.video_rate,
                                                         static_cast<std::uint32_t>(spec.frames), 0));
    fx.at["video.strh.size"] = fx.at["video.strh"] + 4;
    fx.at["video.strf"] = r.chunk("strf", bitmap_header(spec.bit_count, spec.compression, spec.codec_data));
    fx.at["video.strf.size"] = fx.at["video.strf"] + 4;
    if (odml) video_indx = super_index_placeholder("video.indx");
    r.close(strl);
  }
  if (spec.audio) {
    const std::size_t strl = r.open("LIST", "strl");
    const std::uint32_t samples = static_cast<std::uint32_t>(fx.audio.size() / block);
    // PCM: with block 4 at 8000 Hz, 32000 / 4 gives 8000 blocks per second and length counts
    // blocks. VBR: 8000 / 400 gives 20 chunks per second and length counts chunks, signalled by a
    // sample size of 0.
    const std::uint32_t scale = spec.vbr_audio ? 400 : block;
    const std::uint32_t rate = spec.vbr_audio ? spec.sample_rate : spec.sample_rate * block;
    fx.at["audio.strh"] = r.chunk("strh", stream_header("auds", 1, scale, rate,
                                                         spec.vbr_audio ? static_cast<std::uint32_t>(spec.frames) : samples,
                                                         spec.vbr_audio ? 0 : block));
    std::string wave = le16s(spec.vbr_audio ? 0x55 : 1) + le16s(spec.channels) + le32s(spec.sample_rate);
    wave += le32s(spec.sample_rate * block) + le16s(spec.vbr_audio ? 400 : block) + le16s(spec.vbr_audio ? 0 : spec.bits) + le16s(0);
    fx.at["audio.strf"] = r.chunk("strf", wave);
    fx.at["audio.strf.size"] = fx.at["audio.strf"] + 4;
    if (odml) audio_indx = super_index_placeholder("audio.indx");
    r.close(strl);
  }
  if (odml) {
    const std::size_t list = r.open("LIST", "odml");
    r.chunk("dmlh", le32s(static_cast<std::uint32_t>(spec.frames)) + std::string(244, '\0'));
    r.close(list);
  }
  r.close(hdrl);

  // One super index entry: the absolute offset of an ix chunk, its size including the 8 header
  // bytes, and the stream units it covers.
  struct IndexRecord {
    std::size_t header_pos;
    std::uint32_t size;
    std::uint32_t duration;
  };
  std::vector<IndexRecord> video_indexes, audio_indexes;
  std::vector<Chunk> first_segment;

  std::size_t segment_header = riff;
  for (int seg = 0; seg < segments; ++seg) {
    if (seg > 0) segment_header = r.open("RIFF", "AVIX");
    const std::size_t movi = r.open("LIST", "movi");
    if (seg == 0) {
      fx.at["movi"] = movi;
      fx.at["movi.size"] = movi + 4;
    }
    // Each segment starts where the previous one ended, so no frame is lost or repeated: 10 frames
    // in 3 segments split as 0-2, 3-5 and 6-9. With more segments than frames some stay empty.
    const int first = spec.frames * seg / segments;
    const int last = spec.frames * (seg + 1) / segments;
    std::vector<Chunk> chunks;
    for (int i = first; i < last; ++i) {
      const std::size_t rec = spec.rec_lists ? r.open("LIST", "rec ") : 0;
      if (spec.extra_video_first) {
        // frame stays -1, which keeps this chunk out of the OpenDML video index; idx1 still lists
        // it.
        Chunk c;
        c.id = stream_id(extra_stream, "dc");
        c.header_pos = r.chunk(c.id, "XXXX");
        c.size = 4;
        chunks.push_back(c);
      }
      if (spec.video) {
        Chunk c;
        c.frame = i;
        c.key = fx.keyframes[i];
        // Keyframes are named "db" and the others "dc", so a reader without an index can still
        // tell them apart. A dropped frame becomes a "dc" chunk with no data.
        c.id = stream_id(fx.video_stream, c.key ? "db" : "dc");
        c.size = static_cast<std::uint32_t>(fx.frames[i].size());
        c.header_pos = r.chunk(c.id, fx.frames[i]);
        chunks.push_back(c);
      }
      if (spec.audio) {
        Chunk c;
        c.audio = true;
        c.id = stream_id(fx.audio_stream, "wb");
        c.size = static_cast<std::uint32_t>(fx.audio_chunks[i].size());
        c.header_pos = r.chunk(c.id, fx.audio_chunks[i]);
        chunks.push_back(c);
      }
      if (spec.rec_lists) r.close(rec);
    }
    if (odml) {
      // Index entries are 32-bit offsets from the LIST header of this segment's movi, while the
      // base itself is stored in 64 bits.
      const std::uint64_t base = movi;
      for (const bool audio : {false, true}) {
        const int stream = audio ? fx.audio_stream : fx.video_stream;
        if (stream < 0) continue;
        std::string data = le16s(2) + std::string(1, '\0') + std::string(1, '\1');
        std::string entries;
        std::uint32_t count = 0, duration = 0;
        for (const Chunk& c : chunks) {
          if (c.audio != audio || (!audio && c.frame < 0)) continue;
          ++count;
          duration += audio ? c.size / block : 1;
          // Points at the chunk's data, hence the + 8, unlike idx1, which points at the header.
          // Without rec lists the first chunk's header is at movi + 12, so its entry holds 20.
          entries += le32s(static_cast<std::uint32_t>(c.header_pos + 8 - base));
          // The top bit marks a frame that is not a keyframe; the other 31 bits are the size.
          // Audio never sets it.
          entries += le32s(c.size | (!audio && !c.key ? 0x80000000u : 0u));
        }
        data += le32s(count) + stream_id(stream, audio ? "wb" : "db");
        data += le32s(static_cast<std::uint32_t>(base)) + le32s(static_cast<std::uint32_t>(base >> 32)) + le32s(0);
        data += entries;
        const std::size_t at = r.chunk("ix" + stream_id(stream, ""), data);
        // The names are fixed by kind, not by stream number: with the extra stream first, "ix00.0"
        // refers to a chunk whose id is "ix01".
        if (seg == 0) fx.at[audio ? "ix01.0" : "ix00.0"] = at;
        (audio ? audio_indexes : video_indexes).push_back({at, static_cast<std::uint32_t>(data.size() + 8), duration});
      }
    }
    r.close(movi);
    if (seg == 0) {
      first_segment = chunks;
      const bool want_idx1 = spec.index == AviIndexKind::idx1_relative || spec.index == AviIndexKind::idx1_absolute ||
                             (odml && spec.idx1_in_open_dml);
      if (want_idx1) {
        std::string idx1;
        // Relative offsets count from the "movi" FourCC, not from the LIST header, so the first
        // chunk without rec lists has offset 4. An OpenDML file with idx1 uses this form too.
        const std::size_t movi_type = movi + 8;
        for (const Chunk& c : chunks) {
          const bool key = c.audio || c.key;
          idx1 += c.id + le32s(key ? 0x10 : 0);
          idx1 += le32s(static_cast<std::uint32_t>(spec.index == AviIndexKind::idx1_absolute ? c.header_pos
                                                                                              : c.header_pos - movi_type));
          idx1 += le32s(c.size);
        }
        fx.at["idx1"] = r.chunk("idx1", idx1);
        fx.at["idx1.size"] = fx.at["idx1"] + 4;
      }
    }
    r.close(segment_header);
  }

  // Runs after the segment loop, when all index positions are known. Entries start 24 bytes into
  // the data and take 16 bytes each; unused ones stay zero, and the count tells readers where to
  // stop.
  const auto fill_super = [&](std::size_t indx, const std::vector<IndexRecord>& list, const std::string& id) {
    const std::size_t data = indx + 8;
    r.b[data] = 4;  // longs per entry
    r.b[data + 1] = 0;
    r.b[data + 2] = 0;
    r.b[data + 3] = 0;  // index of indexes
    r.set32(data + 4, static_cast<std::uint32_t>(list.size()));
    r.b.replace(data + 8, 4, id);
    for (std::size_t k = 0; k < list.size(); ++k) {
      const std::size_t e = data + 24 + 16 * k;
      r.set64(e, list[k].header_pos);
      r.set32(e + 8, list[k].size);
      r.set32(e + 12, list[k].duration);
    }
  };
  if (odml && spec.video) fill_super(video_indx, video_indexes, stream_id(fx.video_stream, "db"));
  if (odml && spec.audio) fill_super(audio_indx, audio_indexes, stream_id(fx.audio_stream, "wb"));

  fx.bytes = std::move(r.b);
  return fx;
}

std::vector<RiffTopChunk> riff_top_chunks(const std::string& bytes) {
  std::vector<RiffTopChunk> out;
  const auto get32 = [&](std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(bytes[at + i]);
    return v;
  };
  if (bytes.size() < 12) return out;
  // Stops at the end of the first RIFF or of the data, whichever comes first, so AVIX segments are
  // not visited and a truncated file is not read past its end.
  const std::size_t end = std::min<std::size_t>(bytes.size(), 8 + static_cast<std::size_t>(get32(4)));
  for (std::size_t pos = 12; pos + 8 <= end;) {
    RiffTopChunk c;
    c.id = bytes.substr(pos, 4);
    c.size = get32(pos + 4);
    c.header_pos = pos;
    if (c.id == "LIST" && pos + 12 <= end) c.list_type = bytes.substr(pos + 8, 4);
    out.push_back(c);
    // Skips the pad byte of odd chunks: size 5 advances by 8 + 5 + 1 = 14. A size that runs past
    // the end still yields its chunk and then ends the loop.
    pos += 8 + static_cast<std::size_t>(c.size) + (c.size & 1);
  }
  return out;
}

bool rename_top_chunk(std::string& bytes, const std::string& from, const std::string& to) {
  for (const RiffTopChunk& c : riff_top_chunks(bytes)) {
    if (c.id == from) {
      // Only the id changes; size and data stay, so no offset moves. to needs four characters to
      // keep the length.
      bytes.replace(c.header_pos, 4, to.substr(0, 4));
      return true;
    }
  }
  return false;
}

bool make_idx1_absolute(std::string& bytes) {
  std::size_t movi_type = 0, idx1 = 0;
  std::uint32_t idx1_size = 0;
  for (const RiffTopChunk& c : riff_top_chunks(bytes)) {
    // Position of the "movi" FourCC, the origin of relative offsets. 0 can mean "not found"
    // because top-level chunks start at 12 or later.
    if (c.list_type == "movi" && movi_type == 0) movi_type = c.header_pos + 8;
    if (c.id == "idx1" && idx1 == 0) {
      idx1 = c.header_pos;
      idx1_size = c.size;
    }
  }
  if (movi_type == 0 || idx1 == 0) return false;
  // Handles whole 16-byte entries only, bounded by both the chunk size and the file, so a cut-off
  // last entry is left alone.
  for (std::size_t e = idx1 + 8; e + 16 <= idx1 + 8 + idx1_size && e + 16 <= bytes.size(); e += 16) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(bytes[e + 8 + i]);
    // With the FourCC at 2000, offset 4 becomes 2004. Nothing records the conversion, so a second
    // call would add the base again.
    v += static_cast<std::uint32_t>(movi_type);
    for (int i = 0; i < 4; ++i) bytes[e + 8 + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  }
  return true;
}

}  // namespace zenfir::test
