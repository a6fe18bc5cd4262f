// quarlex-monitor: watches a vehicle bus through any RP1210 driver, using only
// the twelve exports. Lists the installed implementations, or connects one
// client, sets it up (address, filters, requests, frames to send) and shows
// what it receives as a J1939 trace with decoded parameters, a CAN trace or a
// live view, optionally also writing a candump -l log, a pcap file, a CSV file
// of the decoded values and an SVG chart of them.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "adapter_registrations.h"
#include "bus_message.h"
#include "candump_writer.h"
#include "client_setup.h"
#include "csv_writer.h"
#include "driver_library.h"
#include "ini_catalog.h"
#include "live_view.h"
#include "options.h"
#include "parameter_coverage.h"
#include "pcap_writer.h"
#include "platform/platform.h"
#include "protocol_speeds.h"
#include "stop_signal.h"
#include "system_texts.h"
#include "time_stamp_weight.h"
#include "trace_can.h"
#include "trace_j1939.h"
#include "trace_serial.h"
#include "value_series.h"

namespace {

constexpr int16_t kFirstClient = 0, kLastClient = 127;
constexpr int16_t kNoBlockOnRead = 0;
constexpr unsigned kIdleSleepMs = 5;
constexpr size_t kUnreadableBytesShown = 16;
constexpr unsigned kLiveRefreshMs = 500;
constexpr int kExitUsage = 1, kExitFailure = 2;

struct Outputs {
    RxLayout layout = RxLayout::J1939;
    bool live = false, terminal = false;
    LiveView view;
    CandumpWriter candump;
    PcapWriter pcap;
    CsvWriter csv;
    bool plot = false;
    std::FILE* plotFile = nullptr;  // opened before the watch, written after it
    ValueSeries series{{}};
    ParameterCoverage coverage{{}};  // the parameters of --csv and --plot that had no value
    std::string plotTitle;
    bool haveStart = false;
    uint64_t startUs = 0, wallAtStartUs = 0;
    ~Outputs() {
        if (plotFile != nullptr) std::fclose(plotFile);
    }
};

uint64_t WallClockUs() {
    using namespace std::chrono;
    return uint64_t(duration_cast<microseconds>(system_clock::now().time_since_epoch()).count());
}

void Show(Outputs& out, const BusMessage& m) {
    if (!out.haveStart) {
        out.haveStart = true;
        out.startUs = m.timeUs;
        out.wallAtStartUs = WallClockUs();
    }
    uint64_t wall = out.wallAtStartUs + (m.timeUs >= out.startUs ? m.timeUs - out.startUs : 0);
    out.candump.Write(m, wall);
    out.pcap.Write(m, wall);
    out.csv.Write(m, out.startUs);
    if (out.plot) out.series.Add(m, out.startUs);
    out.coverage.Add(m);
    if (out.live)
        out.view.Update(m);
    else
        std::fputs(FormatTraceLine(m, out.startUs).c_str(), stdout);
}

// Reads one message and shows it; false when the driver reports an error.
bool ReadOne(const DriverLibrary& driver, int16_t client, uint32_t weightUs, Outputs& out, long* count) {
    static uint8_t message[4200];
    static BusMessage m;
    int16_t n = driver.RP1210_ReadMessage(client, reinterpret_cast<char*>(message), sizeof message, kNoBlockOnRead);
    if (n < 0) {
        std::fprintf(stderr, "quarlex-monitor: reading: %s\n", DriverErrorText(driver, -n).c_str());
        return false;
    }
    if (n == 0) {
        SleepMilliseconds(kIdleSleepMs);
    } else if (DecodeRxMessage(out.layout, message, size_t(n), false, weightUs, &m)) {
        Show(out, m);
        ++*count;
    } else {
        std::fprintf(stderr, "quarlex-monitor: a message of %d bytes does not fit the %s receive layout: %s\n", n,
                     RxLayoutName(out.layout), HexBytes(message, size_t(n), kUnreadableBytesShown).c_str());
    }
    return true;
}

// Reads until the time is over (0 seconds: without end) or a stop is asked
// for, sending the frames of -s every period when there is one; returns the
// number of messages.
long Watch(const DriverLibrary& driver, int16_t client, const MonitorOptions& o, uint32_t weightUs, Outputs& out) {
    using clock = std::chrono::steady_clock;
    auto end = clock::now() + std::chrono::seconds(o.seconds);
    auto period = std::chrono::milliseconds(o.sendPeriodMs);
    auto nextSend = clock::now() + period, nextRefresh = clock::now();
    long count = 0;
    std::string error;
    while ((o.seconds == 0 || clock::now() < end) && !StopRequested()) {
        if (!ReadOne(driver, client, weightUs, out, &count)) break;
        if (o.sendPeriodMs != 0 && clock::now() >= nextSend) {
            if (!SendFrames(driver, client, o, &error)) {
                std::fprintf(stderr, "quarlex-monitor: %s\n", error.c_str());
                break;
            }
            nextSend += period;
        }
        if (out.live && out.terminal && clock::now() >= nextRefresh) {
            std::fputs(out.view.Render(true).c_str(), stdout);
            std::fflush(stdout);
            nextRefresh = clock::now() + std::chrono::milliseconds(kLiveRefreshMs);
        }
    }
    if (out.live) std::fputs(out.view.Render(out.terminal).c_str(), stdout);
    return count;
}

std::string DefaultLibrary(const char* program, const std::string& implementation) {
    std::string path = program;
    size_t slash = path.find_last_of("/\\");
    std::string file = DriverFileName(implementation);
    if (slash == std::string::npos) return file;
    std::string beside = path.substr(0, slash + 1) + file;
    return SystemFileProbe()(beside) ? beside : file;  // else the system's search path
}

// The implementations with each device's J2534 library and its registration,
// then every registration in the order the driver searches them.
int ListImplementations() {
    IniCatalog catalog =
        ReadIniCatalog(SystemWindowsDirectory(), SystemPathSeparator(), SystemProfileReader(), SystemFileProbe());
    std::vector<J2534Registration> registrations = SystemRegistrations();
    MarkAdapterLibraries(&catalog, registrations);
    std::fputs(FormatIniCatalog(catalog).c_str(), stdout);
    std::fputs(FormatRegistrations(registrations, PassThruRegistrationPlaces()).c_str(), stdout);
    return 0;
}

bool CannotWrite(const std::string& path) {
    std::fprintf(stderr, "quarlex-monitor: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
    return false;
}

bool OpenOutputs(const MonitorOptions& o, Outputs& out) {
    out.layout = RxLayoutOf(o.protocol);
    out.live = o.mode == OutputMode::Live;
    out.terminal = plat::StandardOutputIsTerminal();
    if (!o.candumpPath.empty() && !out.candump.Open(o.candumpPath, o.interfaceName)) return CannotWrite(o.candumpPath);
    if (!o.pcapPath.empty() && !out.pcap.Open(o.pcapPath)) return CannotWrite(o.pcapPath);
    if (!o.csvPath.empty() && !out.csv.Open(o.csvPath, o.spns)) return CannotWrite(o.csvPath);
    out.plot = !o.plotPath.empty();
    // The chart is written when the watch is over, but a path that cannot be
    // written must stop the monitor before the watch, not lose a drive after it.
    if (out.plot && (out.plotFile = std::fopen(o.plotPath.c_str(), "wb")) == nullptr) return CannotWrite(o.plotPath);
    out.series = ValueSeries(o.spns);
    out.coverage = ParameterCoverage(o.spns);
    return true;
}

// The chart, written when the watch is over (its axes need every value).
bool WritePlot(const MonitorOptions& o, Outputs& out) {
    std::string svg = PlotSvg(out.series, out.plotTitle, out.coverage.WithoutValue());
    bool written = std::fwrite(svg.data(), 1, svg.size(), out.plotFile) == svg.size();
    written = std::fclose(out.plotFile) == 0 && written;
    out.plotFile = nullptr;
    return written || CannotWrite(o.plotPath);
}

// What was seen and where it went, and how the watch ended.
void PrintSummary(const MonitorOptions& o, const Outputs& out, long count) {
    if (StopRequested()) std::printf("stopped\n");
    std::printf("%ld message(s)\n", count);
    if (!o.candumpPath.empty()) std::printf("%lu frame(s) in %s\n", out.candump.Frames(), o.candumpPath.c_str());
    if (!o.pcapPath.empty()) std::printf("%lu frame(s) in %s\n", out.pcap.Frames(), o.pcapPath.c_str());
    if (!o.csvPath.empty()) std::printf("%lu row(s) in %s\n", out.csv.Rows(), o.csvPath.c_str());
    if (!o.plotPath.empty())
        std::printf("%u parameter(s) plotted in %s\n", unsigned(out.series.Lines().size()), o.plotPath.c_str());
    if (!o.plotPath.empty() || !o.csvPath.empty())
        for (const std::string& text : out.coverage.WithoutValue()) std::printf("  no value of %s\n", text.c_str());
}

void ShowDriver(const DriverLibrary& driver, const std::string& library) {
    char v[4] = {};
    driver.RP1210_ReadVersion(&v[0], &v[1], &v[2], &v[3]);
    std::printf("RP1210 driver %s: DLL version %c.%c, API version %c.%c\n", library.c_str(), v[0], v[1], v[2], v[3]);
}

// A refused connect: the driver's text, and what the monitor can tell about the cause.
void ReportRefusal(const DriverLibrary& driver, const MonitorOptions& o, const IniImplementation& ini, int16_t code) {
    std::fprintf(stderr, "quarlex-monitor: connect refused: %s\n", DriverErrorText(driver, code).c_str());
    std::string diagnosis =
        DeviceDiagnosis(ini, o.device, SystemRegistrations(), PassThruRegistrationPlaces(), SystemFileProbe());
    if (!diagnosis.empty()) std::fprintf(stderr, "  %s\n", diagnosis.c_str());
    std::string baud = BaudRateDiagnosis(ini, o.protocol);
    if (!baud.empty()) std::fprintf(stderr, "  %s\n", baud.c_str());
    if (code == ERR_INVALID_PROTOCOL)
        std::fprintf(stderr, "  the driver takes no protocol in \"%s\" (-x lists the implementation's protocols)\n",
                     o.protocol.c_str());
}

// Watches the set-up client, then ends the files, disconnects and says what was seen.
int WatchAndFinish(const DriverLibrary& driver, int16_t client, const MonitorOptions& o, uint32_t weightUs,
                   Outputs& out) {
    if (o.protect) std::printf("  client %d, address %02X claimed\n", client, o.address);
    if (o.seconds == 0)
        std::printf("watching the bus until Ctrl-C\n");
    else
        std::printf("watching the bus for %u s\n", o.seconds);
    std::fflush(stdout);
    long count = Watch(driver, client, o, weightUs, out);
    out.candump.Close();
    out.pcap.Close();
    out.csv.Close();
    driver.RP1210_ClientDisconnect(client);
    bool plotted = !out.plot || WritePlot(o, out);
    PrintSummary(o, out, count);
    return plotted ? 0 : kExitFailure;
}

// "QUARLEX device 1 (KELT), J1939:Baud=250, 2027-01-04 14:20:05": what the
// chart shows, and when the watch began (local time).
std::string PlotTitle(const MonitorOptions& o, const IniImplementation& ini) {
    std::string title = ini.name + " device " + std::to_string(o.device);
    for (const IniDevice& d : ini.devices)
        if (d.id == std::to_string(o.device) && !d.name.empty()) title += " (" + d.name + ")";
    char now[32] = {};
    plat::FormatLocalTime("%Y-%m-%d %H:%M:%S", now, sizeof now);
    return title + ", " + o.protocol + ", " + now;
}

int RunClient(const DriverLibrary& driver, const MonitorOptions& o, const IniImplementation& ini, uint32_t weightUs) {
    Outputs out;
    if (!OpenOutputs(o, out)) return kExitFailure;
    out.plotTitle = PlotTitle(o, ini);
    for (const std::string& warning : ProtocolWarnings(o))
        std::fprintf(stderr, "quarlex-monitor: %s\n", warning.c_str());
    std::printf("connect device %d, \"%s\"\n", o.device, o.protocol.c_str());
    std::fflush(stdout);
    int16_t client = driver.RP1210_ClientConnect(0, int16_t(o.device), o.protocol.c_str(), 0, 0, 0);
    if (client < kFirstClient || client > kLastClient) {
        ReportRefusal(driver, o, ini, client);
        return kExitFailure;
    }
    std::string error;
    if (SetUpClient(driver, client, o, &error) && SendRequests(driver, client, o, &error) &&
        SendFrames(driver, client, o, &error))
        return WatchAndFinish(driver, client, o, weightUs, out);
    std::fprintf(stderr, "quarlex-monitor: %s\n", error.c_str());
    driver.RP1210_ClientDisconnect(client);
    return kExitFailure;
}

}  // namespace

int main(int argc, char** argv) {
    MonitorOptions o;
    std::string error, flag;
    if (!ParseMonitorOptions(std::vector<std::string>(argv + 1, argv + argc), &o, &error, &flag)) {
        // A short usage and the option at fault, with the cause last, where it stays on the screen.
        PrintShortUsage(stderr, argv[0]);
        std::fputs(OptionUsage(flag).c_str(), stderr);
        std::fprintf(stderr, "quarlex-monitor: %s\n", error.c_str());
        return kExitUsage;
    }
    if (o.help) {
        PrintUsage(stdout, argv[0]);
        return 0;
    }
    if (o.listImplementations) return ListImplementations();
    InstallStopHandlers();
    std::string implementation = o.implementation.empty() ? "QUARLEX" : o.implementation;
    std::string library = o.library.empty() ? DefaultLibrary(argv[0], implementation) : o.library;
    IniImplementation ini = ReadIniImplementation(implementation, SystemWindowsDirectory(), SystemPathSeparator(),
                                                  SystemProfileReader(), SystemFileProbe());
    TimeStampWeight weight = ChooseTimeStampWeight(ini, SystemPathSeparator());
    if (!weight.warning.empty()) std::fprintf(stderr, "quarlex-monitor: warning: %s\n", weight.warning.c_str());
    DriverLibrary driver;
    if (!LoadDriver(library, driver, error)) {
        std::fprintf(stderr, "quarlex-monitor: %s: %s\n", library.c_str(), error.c_str());
        std::fprintf(stderr, "  -l <library> names the driver library; -i <name> the implementation (-x lists them)\n");
        return kExitFailure;
    }
    ShowDriver(driver, library);
    int rc = RunClient(driver, o, ini, weight.microseconds);
    UnloadDriver(driver);
    std::fflush(stdout);
    StopCompleted();
    return rc;
}
