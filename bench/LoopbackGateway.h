// A gateway on 127.0.0.1 in front of the simulator's terminal, for timing presses over TCP: in RTU
// mode it passes bytes through both ways, as a serial device server in transparent mode does; in
// Modbus TCP mode it turns each MBAP request into an RTU frame and the RTU reply back.
#ifndef BENCH_LOOPBACK_GATEWAY_H
#define BENCH_LOOPBACK_GATEWAY_H

#include <atomic>
#include <string>
#include <thread>

namespace bench {

class LoopbackGateway {
public:
    enum class Mode { Rtu, Mbap };

    LoopbackGateway(const std::string& device, int baud, Mode mode);
    ~LoopbackGateway();
    LoopbackGateway(const LoopbackGateway&) = delete;
    LoopbackGateway& operator=(const LoopbackGateway&) = delete;

    bool ok() const { return listenFd_ >= 0 && lineFd_ >= 0; }
    int port() const { return port_; }

private:
    void serve();
    void relay(int client);
    void translate(int client);

    Mode mode_;
    int lineFd_ = -1;
    int listenFd_ = -1;
    int stopFds_[2] = {-1, -1};
    int port_ = 0;
    std::thread thread_;
};

} // namespace bench

#endif
