/*
 * Speaks just enough TDS to ask a SQL Server about encryption: it finds the TCP port, sends one
 * PRELOGIN packet and reads the ENCRYPTION option of the reply. AskServerEncryption stops there.
 * CheckServerCertificate goes on over the same connection and hands HandshakeAndCheck a channel
 * whose send and receive wrap each TLS flight in PRELOGIN packets. The PRELOGIN exchange must
 * succeed on a connection before its channel is used, because the handshake follows it on the same
 * socket.
 */
#include "db/server_probe.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/ascii_text.h"
#include "common/os/network.h"
#include "db/server_tls.h"

namespace {

constexpr int kTimeoutMs = 10000;
// PRELOGIN requests go out as packet type 0x12 and the server's reply comes back as 0x04; the
// ENCRYPTION option values follow.
constexpr uint8_t kPrelogin = 0x12, kReply = 0x04;
constexpr uint8_t kEncryptOff = 0x00, kEncryptOn = 0x01, kEncryptNotSupported = 0x02,
                  kEncryptRequired = 0x03;

// One TDS packet: type, status "end of message", length, spid 0, packet 1, window 0.
std::string Packet(uint8_t type, const std::string& payload) {
  // The length field is big-endian and counts the 8-byte header too: an 18-byte payload gives 26,
  // sent as 0x00 0x1A.
  const size_t length = payload.size() + 8;
  std::string p = {static_cast<char>(type),
                   0x01,
                   static_cast<char>(length >> 8),
                   static_cast<char>(length & 0xFF),
                   0,
                   0,
                   1,
                   0};
  return p + payload;
}

// PRELOGIN with VERSION and ENCRYPTION, nothing else.
std::string PreloginRequest(uint8_t encryption) {
  // An option table of 5-byte entries (token, 2-byte offset, 2-byte length) closed by 0xFF. Two
  // entries plus the terminator take 11 bytes, so the VERSION data starts at 11 and the ENCRYPTION
  // byte at 11 + 6 = 17.
  std::string p = {0x00,
                   0x00,
                   11,
                   0x00,
                   6,  // VERSION at 11, 6 bytes
                   0x01,
                   0x00,
                   17,
                   0x00,
                   1,  // ENCRYPTION at 17, 1 byte
                   static_cast<char>(0xFF)};
  p += std::string("\x0c\x00\x00\x00\x00\x00", 6);
  p += static_cast<char>(encryption);
  return p;
}

// Reads one whole message (its packets up to the one marked last); empty type on failure.
bool ReceiveMessage(os::TTcpConnection& c, uint8_t& type, std::string& payload) {
  payload.clear();
  for (;;) {
    unsigned char header[8];
    if (!c.ReceiveAll(header, sizeof header, kTimeoutMs)) return false;
    const size_t length = (static_cast<size_t>(header[2]) << 8) | header[3];
    // A length below 8 cannot even hold the header, so it ends the read instead of making length -
    // 8 wrap around.
    if (length < 8) return false;
    std::string part(length - 8, '\0');
    if (!part.empty() && !c.ReceiveAll(part.data(), part.size(), kTimeoutMs)) return false;
    type = header[0];
    payload += part;
    // Status bit 0x01 marks the last packet. The payloads of earlier packets are appended, and
    // type is that of the last packet read.
    if (header[1] & 0x01) return true;
  }
}

// The ENCRYPTION value of a PRELOGIN answer; -1 when there is none.
int EncryptionOf(const std::string& answer) {
  // Walks the 5-byte option entries up to the 0xFF terminator. Token 0x01 is ENCRYPTION, and its
  // offset counts from the start of the payload: the entry 01 00 11 00 01 points at byte 17. An
  // offset past the end gives -1.
  for (size_t i = 0; i + 5 <= answer.size() && static_cast<uint8_t>(answer[i]) != 0xFF; i += 5) {
    if (answer[i] != 0x01) continue;
    const size_t at = (static_cast<size_t>(static_cast<uint8_t>(answer[i + 1])) << 8) |
                      static_cast<uint8_t>(answer[i + 2]);
    return at < answer.size() ? static_cast<uint8_t>(answer[at]) : -1;
  }
  return -1;
}

// Connects and exchanges PRELOGIN; the server's ENCRYPTION value, -1 with error on failure.
int Prelogin(os::TTcpConnection& c, const TServerAddress& address, uint8_t encryption,
             std::string& error) {
  // ServerPort returns 0 only after filling error, and Connect fills it when it fails, so every -1
  // from here comes with a reason.
  const int port = ServerPort(address, error);
  if (port == 0) return -1;
  if (!c.Connect(address.host, port, kTimeoutMs, error)) return -1;
  uint8_t type = 0;
  std::string answer;
  const std::string request = Packet(kPrelogin, PreloginRequest(encryption));
  if (!c.SendAll(request.data(), request.size()) || !ReceiveMessage(c, type, answer) ||
      type != kReply) {
    error = "the server did not answer the PRELOGIN";
    return -1;
  }
  const int e = EncryptionOf(answer);
  if (e < 0) error = "the server's PRELOGIN answer names no encryption";
  return e;
}

}  // namespace

std::string ServerEncryptionText(TServerEncryption e) {
  switch (e) {
    case TServerEncryption::NotSupported:
      return "not encrypted: the server offers no encryption";
    case TServerEncryption::LoginOnly:
      return "the login encrypted, the rest in clear";
    case TServerEncryption::Whole:
      return "encrypted";
    case TServerEncryption::Unknown:
      break;
  }
  return "encryption unknown";
}

std::string CertificateProblemText(TCertificateProblem p) {
  switch (p) {
    case TCertificateProblem::UntrustedIssuer:
      return "it was issued by an authority this computer does not trust";
    case TCertificateProblem::SelfSigned:
      return "it is self-signed (no authority vouches for it)";
    case TCertificateProblem::OtherHost:
      return "it was made out to another host name";
    case TCertificateProblem::Expired:
      return "it has expired";
    case TCertificateProblem::NotYetValid:
      return "it is not valid yet";
    case TCertificateProblem::NotThePinned:
      return "it is not the pinned certificate";
    case TCertificateProblem::Other:
      return "it did not pass the check";
    case TCertificateProblem::None:
      break;
  }
  return "it passes the check";
}

int ServerPort(const TServerAddress& address, std::string& error) {
  // An explicit port wins over the instance. With neither, 1433 is used without asking the
  // Browser.
  if (address.port != 0) return address.port;
  if (address.instance.empty()) return 1433;
  // SQL Server Browser: CLNT_UCAST_INST, answered with "...;tcp;PORT;...".
  const auto answer = os::AskOverUdp(address.host, 1434, "\x04" + address.instance, kTimeoutMs);
  if (answer) {
    // The search ignores case, but the number is read from the original text at the same offset.
    // For example, "...;tcp;49172;..." gives 49172, while 0 or anything above 65535 is rejected.
    const std::string upper = AsciiUpper(*answer);
    const size_t tcp = upper.find(";TCP;");
    if (tcp != std::string::npos) {
      const int port = std::atoi(answer->c_str() + tcp + 5);
      if (port > 0 && port < 65536) return port;
    }
  }
  error = "the SQL Server Browser of " + address.host + " gave no port for the instance " +
          address.instance;
  return 0;
}

TServerEncryption AskServerEncryption(const TServerAddress& address) {
  os::TTcpConnection c;
  std::string error;
  // Off is what a client that encrypts when offered sends (FreeTDS "request").
  switch (Prelogin(c, address, kEncryptOff, error)) {
    case kEncryptNotSupported:
      return TServerEncryption::NotSupported;
    case kEncryptOff:
      return TServerEncryption::LoginOnly;
    case kEncryptOn:
    case kEncryptRequired:
      return TServerEncryption::Whole;
    default:
      return TServerEncryption::Unknown;
  }
}

TCertificateCheck CheckServerCertificate(const TServerAddress& address,
                                         const std::string& authorities, bool pinned,
                                         const std::string& hostName) {
  TCertificateCheck check;
  os::TTcpConnection c;
  // On is sent here so that a server able to encrypt goes on to TLS. On -1 the check returns with
  // the failure Prelogin wrote.
  const int e = Prelogin(c, address, kEncryptOn, check.failure);
  if (e < 0) return check;
  if (e == kEncryptNotSupported) {
    check.failure = "the server offers no encryption, so it presents no certificate";
    return check;
  }
  TPreloginChannel channel;
  channel.send = [&c](const std::string& payload) {
    const std::string p = Packet(kPrelogin, payload);
    return c.SendAll(p.data(), p.size());
  };
  channel.receive = [&c](std::string& payload) {
    uint8_t type = 0;
    // A message of any other type ends the handshake, as does a failed read.
    return ReceiveMessage(c, type, payload) && type == kPrelogin;
  };
  return HandshakeAndCheck(channel, hostName.empty() ? address.host : hostName, authorities,
                           pinned);
}
