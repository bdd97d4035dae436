// Packing an hour of checks into one row and back: long because every field has its own
// encoding and its own bounds check when read.
#include "history/check_codec.h"

#include <algorithm>

namespace orvalis {
namespace {

// These are the seconds in one day. OK offsets and times of day are taken modulo this.
constexpr std::int64_t kDay = 86400;

// Bits of the byte that leads each check.
constexpr unsigned kVerdictMask = 0x03;
constexpr unsigned kOwnDownBit = 0x04;
constexpr unsigned kStatusShift = 3;  // two bits: StatusForm
constexpr unsigned kBytesBit = 0x20;
constexpr unsigned kExtrasBit = 0x40;
constexpr unsigned kSameStepBit = 0x80;  // as long after the check before as that one was

// This is the form of a check's status, kept in the two bits at kStatusShift. The value 3 is never
// written, and Read fails on it.
enum class StatusForm : unsigned { SameAsBefore = 0, OkAtCheckTime = 1, Literal = 2 };

// Writes base-128 with the low bits first: seven bits go in each byte, and every byte but the last
// has its high bit set. For example, 300 is written as 0xAC 0x02.
void PutVarint(std::string& out, std::uint64_t value) {
    while (value >= 0x80) {
        out.push_back(static_cast<char>((value & 0x7F) | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<char>(value));
}

// Uses zigzag form so small negative numbers stay short: 0, -1, 1, -2 become 0, 1, 2, 3, and -3 is
// written as 5.
void PutSigned(std::string& out, std::int64_t value) {
    PutVarint(out,
              (static_cast<std::uint64_t>(value) << 1) ^ static_cast<std::uint64_t>(value >> 63));
}

// Writes a length prefix and then the bytes. Reader::View reads it back.
void PutText(std::string& out, std::string_view text) {
    PutVarint(out, text.size());
    out.append(text);
}

// A cursor over packed bytes. Each read moves past what it took and returns false when the bytes
// run out before the value is whole.
class Reader {
   public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}
    bool AtEnd() const { return at_ == bytes_.size(); }
    bool Varint(std::uint64_t& value) {
        value = 0;
        // At most ten bytes are taken, which is enough for 64 bits. A longer run of bytes with the
        // high bit set fails.
        for (int shift = 0; shift < 64; shift += 7) {
            if (at_ >= bytes_.size()) {
                return false;
            }
            const auto byte = static_cast<unsigned char>(bytes_[at_++]);
            value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
            if ((byte & 0x80) == 0) {
                return true;
            }
        }
        return false;
    }
    bool Signed(std::int64_t& value) {
        std::uint64_t raw;
        if (!Varint(raw)) {
            return false;
        }
        // Undoes the zigzag of PutSigned: raw 5 gives 2 ^ -1, which is -3.
        value = static_cast<std::int64_t>(raw >> 1) ^ -static_cast<std::int64_t>(raw & 1);
        return true;
    }
    bool Byte(unsigned& value) {
        if (at_ >= bytes_.size()) {
            return false;
        }
        value = static_cast<unsigned char>(bytes_[at_++]);
        return true;
    }
    bool View(std::string_view& view) {
        std::uint64_t size;
        return Varint(size) && Span(size, view);
    }
    bool Span(std::uint64_t size, std::string_view& view) {
        // The size is compared with the bytes left rather than added to at_, so a huge size cannot
        // overflow.
        if (size > bytes_.size() - at_) {
            return false;
        }
        view = bytes_.substr(at_, size);
        at_ += size;
        return true;
    }

   private:
    std::string_view bytes_;
    std::size_t at_ = 0;
};

// "OK hh:mm:ss" for the time of day `seconds`.
std::string OkText(std::int64_t seconds) {
    // Wraps any time, negative ones too, into 0..86399. For example, -60 becomes 86340, which
    // gives OK 23:59:00.
    seconds = ((seconds % kDay) + kDay) % kDay;
    std::string text = "OK 00:00:00";
    const int parts[] = {static_cast<int>(seconds / 3600), static_cast<int>(seconds / 60 % 60),
                         static_cast<int>(seconds % 60)};
    for (int i = 0; i < 3; ++i) {
        // The digit pairs sit at offsets 3-4, 6-7 and 9-10 of the template.
        text[3 + i * 3] = static_cast<char>('0' + parts[i] / 10);
        text[4 + i * 3] = static_cast<char>('0' + parts[i] % 10);
    }
    return text;
}

// The offset from UTC that makes `status` the OK text of `time`, when it is one.
std::optional<std::int64_t> OkOffset(std::string_view status, std::int64_t time) {
    // Only the exact shape "OK hh:mm:ss" qualifies: eleven characters, the colons in place, and
    // two digits in each field.
    if (status.size() != 11 || !status.starts_with("OK ") || status[5] != ':' || status[8] != ':') {
        return std::nullopt;
    }
    int parts[3];
    for (int i = 0; i < 3; ++i) {
        const char tens = status[3 + i * 3], ones = status[4 + i * 3];
        if (tens < '0' || tens > '9' || ones < '0' || ones > '9') {
            return std::nullopt;
        }
        parts[i] = (tens - '0') * 10 + (ones - '0');
    }
    if (parts[0] > 23 || parts[1] > 59 || parts[2] > 59) {
        return std::nullopt;
    }
    // The result is the shown time of day minus the check time, wrapped into 0..86399. For
    // example, OK 01:00:00 on a check at time 0 gives 3600, and OkText(0 + 3600) gives the same
    // text back.
    return ((parts[0] * 3600 + parts[1] * 60 + parts[2] - time) % kDay + kDay) % kDay;
}

// These are exactly the fields that are written only when kExtrasBit is set.
bool SameExtras(const CheckRecord& a, const CheckRecord& b) {
    return a.httpCode == b.httpCode && a.finalAddress == b.finalAddress &&
           a.certificateExpiry == b.certificateExpiry;
}

}  // namespace

std::string EncodeChecks(std::span<const CheckRecord> checks, std::int64_t hourStart) {
    // The first OK status that parses fixes one offset for the whole packing. A later OK text
    // matches only when it tells the same offset; otherwise it is stored literally.
    std::int64_t offset = 0;
    for (const CheckRecord& check : checks) {
        if (auto found = OkOffset(check.status, check.time)) {
            offset = *found;
            break;
        }
    }
    std::string out;
    // The offset leads the packing and is 0 when no check has an OK status. The reader refuses any
    // value of a day or more.
    PutVarint(out, static_cast<std::uint64_t>(offset));
    const CheckRecord* before = nullptr;
    std::optional<std::int64_t> lastStep;
    for (const CheckRecord& check : checks) {
        // The first check's step is measured from hourStart, so every time is stored as a small
        // difference.
        const std::int64_t beforeTime = before ? before->time : hourStart;
        const std::int64_t step = check.time - beforeTime;
        const std::int64_t beforeBytes = before ? before->bytes : 0;
        // Before the first check: no code, no certificate, the final address the site's own.
        const bool sameExtras = before ? SameExtras(check, *before)
                                       : check.httpCode == 0 && !check.certificateExpiry &&
                                             check.finalAddress == check.address;
        StatusForm form = StatusForm::Literal;
        // SameAsBefore is tried before OkAtCheckTime. A status that fits neither is written out in
        // full.
        if (before && check.status == before->status) {
            form = StatusForm::SameAsBefore;
        } else if (OkOffset(check.status, check.time) == offset) {
            form = StatusForm::OkAtCheckTime;
        }
        unsigned lead = static_cast<unsigned>(check.verdict) & kVerdictMask;
        lead |= check.ownConnectionDown ? kOwnDownBit : 0;
        lead |= static_cast<unsigned>(form) << kStatusShift;
        lead |= check.bytes != beforeBytes ? kBytesBit : 0;
        lead |= sameExtras ? 0 : kExtrasBit;
        // The first check never sets this bit, because lastStep stays empty until a step has been
        // taken. The reader fails a first check that has it.
        lead |= step == lastStep ? kSameStepBit : 0;
        out.push_back(static_cast<char>(lead));
        if (!(lead & kSameStepBit)) {
            PutSigned(out, step);
        }
        lastStep = step;
        // Durations are written unsigned, so negative ones are clamped to 0.
        PutVarint(out, static_cast<std::uint64_t>(std::max(check.totalMs, 0)));
        PutVarint(out, static_cast<std::uint64_t>(std::max(check.firstByteMs, 0)));
        if (form == StatusForm::Literal) {
            PutText(out, check.status);
        }
        if (lead & kBytesBit) {
            PutSigned(out, check.bytes - beforeBytes);
        }
        if (lead & kExtrasBit) {
            PutVarint(out, static_cast<std::uint64_t>(std::max(check.httpCode, 0)));
            // A size of 0 means the final address is the site's own. Otherwise the text's size
            // plus one is written, so an empty final address that differs from the site's still
            // reads back as empty text.
            if (check.finalAddress == check.address) {
                PutVarint(out, 0);
            } else {
                PutVarint(out, check.finalAddress.size() + 1);
                out.append(check.finalAddress);
            }
            if (check.certificateExpiry) {
                PutVarint(out, 1);
                // The expiry is written relative to the check time so the number stays small, and
                // it may be negative.
                PutSigned(out, *check.certificateExpiry - check.time);
            } else {
                PutVarint(out, 0);
            }
        }
        // This points into `checks`, which stays alive for the whole loop.
        before = &check;
    }
    return out;
}

namespace {

// One packed check as read, its texts still in the packed bytes.
struct PackedCheck {
    // Every field carries over from the check before unless the lead byte says it was written
    // again. The time starts at hourStart and then grows by each step.
    std::int64_t time = 0;
    unsigned lead = 0;
    int totalMs = 0;
    int firstByteMs = 0;
    bool statusIsOk = false;  // the OK text of okTime, else statusText
    std::int64_t okTime = 0;
    std::string_view statusText;
    std::int64_t bytes = 0;
    int httpCode = 0;
    bool finalIsAddress = true;  // the site's own address, else finalText
    std::string_view finalText;
    std::optional<std::int64_t> certificateExpiry;
};

// Reads the checks of a packing one by one; each starts from the one before.
class PackedReader {
   public:
    // The constructor reads the offset. An offset missing, or of a day or more, marks the bytes as
    // no packing before any check is read.
    PackedReader(std::string_view bytes, std::int64_t hourStart) : in_(bytes) {
        check_.time = hourStart;
        ok_ = in_.Varint(offset_) && offset_ < static_cast<std::uint64_t>(kDay);
    }
    // False at the end, or when the bytes are not a packing (then Ok() is false).
    bool Next() {
        // Bytes that hold only the offset give no checks, and Ok() stays true.
        if (!ok_ || in_.AtEnd()) {
            return false;
        }
        ok_ = Read();
        first_ = false;
        return ok_;
    }
    bool Ok() const { return ok_; }
    const PackedCheck& Check() const { return check_; }

   private:
    bool Read() {
        unsigned lead;
        std::uint64_t total, firstByte;
        // A verdict of 3, or a same-step bit on the first check, cannot come from EncodeChecks, so
        // either fails the read.
        if (!in_.Byte(lead) || (lead & kVerdictMask) > 2 || ((lead & kSameStepBit) && first_)) {
            return false;
        }
        if (!(lead & kSameStepBit) && !in_.Signed(step_)) {
            return false;
        }
        if (!in_.Varint(total) || !in_.Varint(firstByte)) {
            return false;
        }
        check_.lead = lead;
        // step_ keeps its value between calls; a same-step bit reuses that value.
        check_.time += step_;
        check_.totalMs = static_cast<int>(total);
        check_.firstByteMs = static_cast<int>(firstByte);
        const auto form = static_cast<StatusForm>((lead >> kStatusShift) & 3);
        if (form == StatusForm::OkAtCheckTime) {
            check_.statusIsOk = true;
            // okTime is the time of day the status shows before wrapping, and OkText wraps it into
            // one day.
            check_.okTime = check_.time + static_cast<std::int64_t>(offset_);
        } else if (form == StatusForm::Literal) {
            check_.statusIsOk = false;
            if (!in_.View(check_.statusText)) {
                return false;
            }
        } else if (form != StatusForm::SameAsBefore || first_) {
            return false;
        }
        if (lead & kBytesBit) {
            std::int64_t change;
            if (!in_.Signed(change)) {
                return false;
            }
            check_.bytes += change;
        }
        if (lead & kExtrasBit) {
            std::uint64_t code, finalSize, hasExpiry;
            if (!in_.Varint(code) || !in_.Varint(finalSize)) {
                return false;
            }
            check_.httpCode = static_cast<int>(code);
            check_.finalIsAddress = finalSize == 0;
            // finalSize counts one more than the text, which matches the writer's size + 1.
            if (finalSize > 0 && !in_.Span(finalSize - 1, check_.finalText)) {
                return false;
            }
            if (!in_.Varint(hasExpiry) || hasExpiry > 1) {
                return false;
            }
            // The extras are replaced as a group, so an expiry from an earlier check does not
            // carry into a check whose extras lack one.
            check_.certificateExpiry.reset();
            if (hasExpiry) {
                std::int64_t left;
                if (!in_.Signed(left)) {
                    return false;
                }
                check_.certificateExpiry = check_.time + left;
            }
        }
        return true;
    }

    Reader in_;
    std::uint64_t offset_ = 0;
    bool ok_ = false;
    bool first_ = true;
    std::int64_t step_ = 0;
    PackedCheck check_;
};

}  // namespace

std::optional<std::vector<CheckRecord>> DecodeChecks(std::string_view bytes, std::int64_t hourStart,
                                                     const std::string& address) {
    PackedReader reader(bytes, hourStart);
    std::vector<CheckRecord> checks;
    while (reader.Next()) {
        const PackedCheck& packed = reader.Check();
        CheckRecord& check = checks.emplace_back();
        check.address = address;
        check.time = packed.time;
        check.verdict = static_cast<CheckVerdict>(packed.lead & kVerdictMask);
        check.ownConnectionDown = (packed.lead & kOwnDownBit) != 0;
        // The texts are copied out of the packed bytes here, so the result does not point into
        // `bytes`.
        check.status = packed.statusIsOk ? OkText(packed.okTime) : std::string(packed.statusText);
        check.httpCode = packed.httpCode;
        check.totalMs = packed.totalMs;
        check.firstByteMs = packed.firstByteMs;
        check.finalAddress = packed.finalIsAddress ? address : std::string(packed.finalText);
        check.bytes = packed.bytes;
        check.certificateExpiry = packed.certificateExpiry;
    }
    // If any check fails to read, the partial list is dropped, so callers get all the checks or
    // none.
    if (!reader.Ok()) {
        return std::nullopt;
    }
    return checks;
}

bool ReadCheckFigures(std::string_view bytes, std::int64_t hourStart,
                      std::vector<CheckFigures>& figures) {
    PackedReader reader(bytes, hourStart);
    const std::size_t before = figures.size();
    while (reader.Next()) {
        const PackedCheck& packed = reader.Check();
        figures.push_back({packed.time, static_cast<CheckVerdict>(packed.lead & kVerdictMask),
                           (packed.lead & kOwnDownBit) != 0, packed.totalMs, packed.firstByteMs});
    }
    if (!reader.Ok()) {
        // Truncating to the size before this call removes only this call's appends.
        figures.resize(before);
        return false;
    }
    return true;
}

void AppendPassEntry(std::string& out, std::int64_t siteId, const CheckRecord& check,
                     std::int64_t passTime) {
    // Packs a single check, with its step measured from the pass time.
    AppendPassEntryBytes(out, siteId, EncodeChecks(std::span(&check, 1), passTime));
}

void AppendPassEntryBytes(std::string& out, std::int64_t siteId, std::string_view packed) {
    PutVarint(out, static_cast<std::uint64_t>(siteId));
    PutText(out, packed);
}

bool ForEachPassEntry(std::string_view bytes,
                      const std::function<void(std::int64_t, std::string_view)>& visit) {
    Reader in(bytes);
    while (!in.AtEnd()) {
        std::uint64_t site;
        std::string_view packed;
        if (!in.Varint(site) || !in.View(packed)) {
            // Entries before a cut-off one have already been visited; the false return only
            // reports the cut.
            return false;
        }
        visit(static_cast<std::int64_t>(site), packed);
    }
    return true;
}

}  // namespace orvalis
