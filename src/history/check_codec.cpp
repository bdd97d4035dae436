#include "history/check_codec.h"

#include <algorithm>

namespace orvalis {
namespace {

constexpr std::int64_t kDay = 86400;

// Bits of the byte that leads each check.
constexpr unsigned kVerdictMask = 0x03;
constexpr unsigned kOwnDownBit = 0x04;
constexpr unsigned kStatusShift = 3;  // two bits: StatusForm
constexpr unsigned kBytesBit = 0x20;
constexpr unsigned kExtrasBit = 0x40;

enum class StatusForm : unsigned { SameAsBefore = 0, OkAtCheckTime = 1, Literal = 2 };

void PutVarint(std::string& out, std::uint64_t value) {
    while (value >= 0x80) {
        out.push_back(static_cast<char>((value & 0x7F) | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<char>(value));
}

void PutSigned(std::string& out, std::int64_t value) {
    PutVarint(out,
              (static_cast<std::uint64_t>(value) << 1) ^ static_cast<std::uint64_t>(value >> 63));
}

void PutText(std::string& out, std::string_view text) {
    PutVarint(out, text.size());
    out.append(text);
}

class Reader {
   public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}
    bool AtEnd() const { return at_ == bytes_.size(); }
    bool Varint(std::uint64_t& value) {
        value = 0;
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
        value = static_cast<std::int64_t>(raw >> 1) ^ -static_cast<std::int64_t>(raw & 1);
        return true;
    }
    bool Text(std::string& text) {
        std::uint64_t size;
        return Varint(size) && Bytes(size, text);
    }
    bool View(std::string_view& view) {
        std::uint64_t size;
        if (!Varint(size) || size > bytes_.size() - at_) {
            return false;
        }
        view = bytes_.substr(at_, size);
        at_ += size;
        return true;
    }
    bool Bytes(std::uint64_t size, std::string& text) {
        if (size > bytes_.size() - at_) {
            return false;
        }
        text.assign(bytes_.substr(at_, size));
        at_ += size;
        return true;
    }

   private:
    std::string_view bytes_;
    std::size_t at_ = 0;
};

// "OK hh:mm:ss" for the time of day `seconds`.
std::string OkText(std::int64_t seconds) {
    seconds = ((seconds % kDay) + kDay) % kDay;
    std::string text = "OK 00:00:00";
    const int parts[] = {static_cast<int>(seconds / 3600), static_cast<int>(seconds / 60 % 60),
                         static_cast<int>(seconds % 60)};
    for (int i = 0; i < 3; ++i) {
        text[3 + i * 3] = static_cast<char>('0' + parts[i] / 10);
        text[4 + i * 3] = static_cast<char>('0' + parts[i] % 10);
    }
    return text;
}

// The offset from UTC that makes `status` the OK text of `time`, when it is one.
std::optional<std::int64_t> OkOffset(std::string_view status, std::int64_t time) {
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
    return ((parts[0] * 3600 + parts[1] * 60 + parts[2] - time) % kDay + kDay) % kDay;
}

bool SameExtras(const CheckRecord& a, const CheckRecord& b) {
    return a.httpCode == b.httpCode && a.finalAddress == b.finalAddress &&
           a.certificateExpiry == b.certificateExpiry;
}

}  // namespace

std::string EncodeChecks(std::span<const CheckRecord> checks, std::int64_t hourStart) {
    std::int64_t offset = 0;
    for (const CheckRecord& check : checks) {
        if (auto found = OkOffset(check.status, check.time)) {
            offset = *found;
            break;
        }
    }
    std::string out;
    PutVarint(out, static_cast<std::uint64_t>(offset));
    const CheckRecord* before = nullptr;
    for (const CheckRecord& check : checks) {
        const std::int64_t beforeTime = before ? before->time : hourStart;
        const std::int64_t beforeBytes = before ? before->bytes : 0;
        // Before the first check: no code, no certificate, the final address the site's own.
        const bool sameExtras = before ? SameExtras(check, *before)
                                       : check.httpCode == 0 && !check.certificateExpiry &&
                                             check.finalAddress == check.address;
        StatusForm form = StatusForm::Literal;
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
        out.push_back(static_cast<char>(lead));
        PutSigned(out, check.time - beforeTime);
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
            if (check.finalAddress == check.address) {
                PutVarint(out, 0);
            } else {
                PutVarint(out, check.finalAddress.size() + 1);
                out.append(check.finalAddress);
            }
            if (check.certificateExpiry) {
                PutVarint(out, 1);
                PutSigned(out, *check.certificateExpiry - check.time);
            } else {
                PutVarint(out, 0);
            }
        }
        before = &check;
    }
    return out;
}

std::optional<std::vector<CheckRecord>> DecodeChecks(std::string_view bytes, std::int64_t hourStart,
                                                     const std::string& address) {
    Reader in(bytes);
    std::uint64_t offset;
    if (!in.Varint(offset) || offset >= static_cast<std::uint64_t>(kDay)) {
        return std::nullopt;
    }
    std::vector<CheckRecord> checks;
    CheckRecord before;
    before.address = address;
    before.time = hourStart;
    before.finalAddress = address;
    while (!in.AtEnd()) {
        std::uint64_t lead, total, firstByte;
        std::int64_t step;
        if (!in.Varint(lead) || lead > 0x7F || (lead & kVerdictMask) > 2 || !in.Signed(step) ||
            !in.Varint(total) || !in.Varint(firstByte)) {
            return std::nullopt;
        }
        CheckRecord check = before;
        check.time = before.time + step;
        check.verdict = static_cast<CheckVerdict>(lead & kVerdictMask);
        check.ownConnectionDown = (lead & kOwnDownBit) != 0;
        check.totalMs = static_cast<int>(total);
        check.firstByteMs = static_cast<int>(firstByte);
        const auto form = static_cast<StatusForm>((lead >> kStatusShift) & 3);
        if (form == StatusForm::OkAtCheckTime) {
            check.status = OkText(check.time + static_cast<std::int64_t>(offset));
        } else if (form == StatusForm::Literal) {
            if (!in.Text(check.status)) {
                return std::nullopt;
            }
        } else if (form != StatusForm::SameAsBefore || checks.empty()) {
            return std::nullopt;
        }
        if (lead & kBytesBit) {
            std::int64_t change;
            if (!in.Signed(change)) {
                return std::nullopt;
            }
            check.bytes = before.bytes + change;
        }
        if (lead & kExtrasBit) {
            std::uint64_t code, finalSize, hasExpiry;
            if (!in.Varint(code) || !in.Varint(finalSize)) {
                return std::nullopt;
            }
            check.httpCode = static_cast<int>(code);
            if (finalSize == 0) {
                check.finalAddress = address;
            } else if (!in.Bytes(finalSize - 1, check.finalAddress)) {
                return std::nullopt;
            }
            if (!in.Varint(hasExpiry) || hasExpiry > 1) {
                return std::nullopt;
            }
            check.certificateExpiry.reset();
            if (hasExpiry) {
                std::int64_t left;
                if (!in.Signed(left)) {
                    return std::nullopt;
                }
                check.certificateExpiry = check.time + left;
            }
        }
        checks.push_back(check);
        before = check;
    }
    return checks;
}

void AppendPassEntry(std::string& out, std::int64_t siteId, const CheckRecord& check,
                     std::int64_t passTime) {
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
            return false;
        }
        visit(static_cast<std::int64_t>(site), packed);
    }
    return true;
}

}  // namespace orvalis
