// The tunnel to a communication server: one request of a PC-link frame
// (5A A5 or 5A 5A, L, command, u32 IP big-endian, u16 port big-endian, then
// the server request) sent over servo's one cached TCP connection, and the
// answer frame made of the request's first 11 bytes and what came back.
#pragma once

namespace servo {

// Bytes of the frame before the server request: start, L, command, IP, port.
inline constexpr int kTunnelHeadBytes = 11;
// Most server answer bytes taken by one attempt.
inline constexpr int kTunnelDataBytes = 4210;
// Answer status bytes (at [11]) of an answer without data.
inline constexpr int kTunnelNoData = 1;     // nothing came within the polls
inline constexpr int kTunnelNoConnect = 2;  // no connection to the target
inline constexpr int kTunnelShort = 17;     // the request is shorter than a server head
// Connect tries (1 ms apart) and answer polls (1 ms apart).
inline constexpr int kTunnelConnectTries = 6;
inline constexpr int kTunnelPolls = 40;

// Forwards the server request of frame (len = L bytes, at least the 11 head
// bytes and the sum) and writes the answer frame to answer (cap bytes, at
// least kTunnelHeadBytes + kTunnelDataBytes + 1): 11 head bytes, then the
// data, or a status byte; L in bytes 2..3; its sum byte is left 0 for the
// sender. Returns the answer's length. Without plcgate running the answer is
// the 11 bytes with L = 12. The cached connection serves only its own IP and
// port; a request for another target replaces it. The caller decides whether
// the target may be reached.
int tunnel_request(const unsigned char* frame, int len, unsigned char* answer, int cap);

// The connection now held: 1 and its target (host byte order), else 0.
int tunnel_target(unsigned* ip, int* port);
// Closes and forgets the connection (tests, reset).
void tunnel_close();

}  // namespace servo
