#pragma once
// An in-process FTDI backend for tests: scripted adapters, every call
// recorded with the program time, received bytes injected by the test, the
// written bytes, line settings and CBUS levels kept for inspection.
#include "host/serial/ftdi/zvn_ftdi_backend.hpp"

#include <map>

namespace ZVNFTDI {

class FakeBackend : public Backend {
public:
    struct Call {
        std::string name;           // "FT_SetBaudRate", ...
        std::string serial;         // the adapter it went to
        std::vector<uint32_t> args; // its numeric arguments in order
        uint32_t t_ms;              // ZVNSYS::u32GetTick_ms() at the call
    };
    // Line state of one adapter as the calls left it.
    struct State {
        bool open = false;
        uint32_t baud = 0;
        uint8_t bits = 0, stop = 0, parity = 0;
        uint8_t latency = 0;
        CbusState cbus;
        std::string written;
    };

    // Adds an adapter to the list (d.detail_status scripts FT_GetDeviceInfoDetail).
    void add(DeviceInfo d);
    void add(const std::string& serial, const std::string& description);
    void clear_devices();

    // Scripted failures.
    FT_STATUS list_status = FT_OK;
    FT_STATUS open_status = FT_OK;  // any other value: FT_OpenEx fails with it
    int open_errno = 0;             // and leaves this errno
    FT_STATUS read_status = FT_OK;  // FT_Read's status
    FT_STATUS write_status = FT_OK; // FT_Write's status (nothing is written)
    SimSocketFault sim_fault;       // what socket_fault() gives

    // Bytes the adapter "received"; they wait in its host buffer.
    void inject(const std::string& serial, const std::string& bytes);
    State state(const std::string& serial);
    // The bytes written to the adapter since its last open, from byte from on.
    std::string written(const std::string& serial, size_t from);
    // The calls recorded, from the one numbered from on.
    std::vector<Call> calls(size_t from = 0);
    std::vector<std::string> call_names();
    void clear_calls();

    FT_STATUS list(std::vector<DeviceInfo>& out) override;
    std::unique_ptr<Device> open(const std::string& serial, FT_STATUS* status) override;
    SimSocketFault socket_fault() override { return sim_fault; }

private:
    class Dev;
    friend class Dev;
    void record(const std::string& name, const std::string& serial, std::vector<uint32_t> args);

    std::mutex _m;
    std::vector<DeviceInfo> _devices;
    std::vector<Call> _calls;
    std::map<std::string, State> _state;
    std::map<std::string, std::shared_ptr<HostBuffer>> _rx;
};

} // namespace ZVNFTDI
