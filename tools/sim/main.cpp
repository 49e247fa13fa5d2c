// korvamon-sim: serves a simulated instrument on a pseudo-terminal (RS232, with or without a
// modem, or an RS485 bus) or on a loopback TCP port (the network gateway), so that the real
// serial and socket code can be run against it. Prints the pty path or the address, then
// serves until it is ended or its time is up.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "korva/sim/peers.h"
#include "korva/sim/usb.h"
#ifdef KORVAMON_USB_BED
#include <glib.h>
#include <sys/wait.h>

#include "korva/instrument/usb.h"
#include "korva/sim/usb_bed.h"
#endif

namespace {

// Set by onSignal and polled by each serving loop. volatile std::sig_atomic_t is the type a signal
// handler may write without a data race against the code it interrupts, so the handler does
// nothing else.
volatile std::sig_atomic_t stopRequested = 0;
void onSignal(int) { stopRequested = 1; }

std::uint64_t nowMs() {
  using namespace std::chrono;
  // The steady clock never jumps when the time of day is set, so deadlines and the replug delays
  // keep their length.
  return static_cast<std::uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// What the instrument saw, for the scripts that run it.
void report(korva::sim::Peer& peer) {
  std::fprintf(stderr, "korvamon-sim: %d command frames, %d refused with NAK, %d answers refused by the PC\n",
               peer.stats.commandFrames, peer.stats.naksSent, peer.stats.naksReceived);
  if (const auto* line = dynamic_cast<const korva::sim::Rs232Peer*>(&peer))
    for (const auto& command : line->modemCommands) std::fprintf(stderr, "korvamon-sim: modem: %s\n", command.c_str());
  // Stays null for an RS485 bus, which matches neither cast, so the line about online streams is
  // left out there.
  const korva::sim::SimInstrument* instrument = nullptr;
  if (auto* line = dynamic_cast<korva::sim::Rs232Peer*>(&peer)) instrument = &line->instrument();
  if (auto* gateway = dynamic_cast<korva::sim::TcpGatewayPeer*>(&peer))
    instrument = &gateway->instrument();
  if (instrument && instrument->online)
    std::fprintf(stderr, "korvamon-sim: %zu online streams started, the stream %s\n", instrument->stream.starts.size(),
                 instrument->stream.running ? "still running" : "stopped");
}

int usage() {
  std::fprintf(stderr,
               "usage: korvamon-sim (--pty | --tcp PORT) [--family NAME] [--modem] [--rs485 A,B,C]\n"
               "                    [--password TEXT] [--nak-rate R] [--corrupt-rate R] [--drop-rate R] [--seed N]\n"
               "                    [--mute-identification] [--silent-after FRAMES] [--min-interval MS]\n"
               "                    [--exit-after SECONDS]\n"
               "       korvamon-sim --usb [--family NAME] [--count N] [--replug] -- COMMAND [ARGS...]\n"
               "families: stativa27 stativa27-bcd stativa27-online stativa33 stativa43 stativa43-fast stativa41 modarel37\n"
               "          modarel39 no-owner question-mark acknowledge-only\n"
               "--rs485 puts Parivo instruments at the given bus addresses; --tcp 0 picks a free port\n"
               "--mute-identification: \"V\" goes unanswered, every other command is answered\n"
               "--min-interval: the shortest online interval a long identification names\n"
               "--usb: the instrument on a simulated USB bus (umockdev), COMMAND run on it; the exit status\n"
               "       is COMMAND's. --replug: 700 ms after the first identification the instrument is\n"
               "       unplugged, and plugged in again 2300 ms later; --count: N instruments (1..8)\n");
  return 2;
}

// Splits at commas and keeps the bus addresses 1 to 31. Empty, non-numeric and out-of-range parts
// are dropped without a message: "3,,40,5" gives 3 and 5. A list that leaves nothing makes main
// print the usage.
std::vector<std::uint8_t> parseAddresses(const std::string& list) {
  std::vector<std::uint8_t> out;
  std::size_t pos = 0;
  while (pos <= list.size()) {
    std::size_t comma = list.find(',', pos);
    if (comma == std::string::npos) comma = list.size();
    int a = std::atoi(list.substr(pos, comma - pos).c_str());
    if (a >= 1 && a <= 31) out.push_back(static_cast<std::uint8_t>(a));
    pos = comma + 1;
  }
  return out;
}

// Set once by --silent-after and read by serve; a negative value switches the limit off.
int silentAfter = -1;  // the instrument hears nothing after this many command frames

// Moves bytes between one descriptor and the peer until the descriptor closes or time is up.
void serve(int fd, korva::sim::Peer& peer, std::uint64_t deadline) {
  std::uint8_t buffer[4096];
  while (!stopRequested && nowMs() < deadline) {
    std::uint64_t now = nowMs();
    std::uint64_t due = peer.nextDue();
    // Sleeps until the peer's next byte is due, but 10 ms at most, so the stop flag and the
    // deadline are still looked at on an idle line. An answer due in 3 ms waits 3 ms; one that is
    // overdue gives 0, which also keeps the unsigned subtraction from wrapping.
    int wait = due <= now ? 0 : static_cast<int>(std::min<std::uint64_t>(due - now, 10));
    pollfd p{fd, POLLIN, 0};
    int ready = ::poll(&p, 1, wait);
    // Input is tested before hang-up: poll can report both at once, and the bytes sent before the
    // hang-up must still be read.
    if (ready > 0 && (p.revents & POLLIN)) {
      ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n > 0) peer.fromPc(std::span(buffer, static_cast<std::size_t>(n)), nowMs());
      // Checked after fromPc, so the frame that reaches the limit has already been handed over.
      // The fault stays set on the peer and therefore also holds for later clients.
      if (silentAfter >= 0 && peer.stats.commandFrames >= silentAfter) peer.faults.silent = true;
      // A read of 0 bytes means that the other end closed. The caller decides whether to wait for
      // another client.
      if (n == 0) return;
    } else if (ready > 0 && (p.revents & (POLLHUP | POLLERR))) {
      return;
    }
    auto out = peer.takeDue(nowMs());
    if (!out.empty() && ::write(fd, out.data(), out.size()) < 0) return;
    if (peer.closed()) return;
  }
}

#ifdef KORVAMON_USB_BED
// The instrument in a umockdev bed; COMMAND runs with the preload library and sees it.
int serveUsb(const korva::sim::SimInstrument& instrument, int count, bool replug, char** command) {
  using namespace korva::sim;
  // Declared before the models, which keep a reference to it, so that it is destroyed after them.
  korva::RealClock clock;
  // The first instrument is the one unplugged; the others have serial numbers SN101, SN102, ...
  std::vector<std::unique_ptr<SimUsbInstrument>> models;
  for (int i = 0; i < count; ++i) {
    models.push_back(std::make_unique<SimUsbInstrument>(instrument, clock, "Stativa 43 USB", "SN" + std::to_string(100 + i)));
    // COMMAND is a separate process living by the real clock, so the stream must be paced by time
    // and not by the number of reads.
    models.back()->pace = SimUsbInstrument::Pace::RealTime;
  }
  SimUsbInstrument& model = *models.front();
  UsbBed bed;
  const korva::UsbId id = korva::instrument::defaultUsbIds().front();
  std::string path = bed.add(model, id);
  if (path.empty()) return 2;
  for (int i = 1; i < count; ++i)
    if (bed.add(*models[static_cast<std::size_t>(i)], id).empty()) return 2;
  // Forked only after each instrument is on the bus, so COMMAND finds them all at its first
  // enumeration.
  pid_t child = fork();
  if (child < 0) return 2;
  if (child == 0) {
    // The preload library is in LD_PRELOAD already; UMOCKDEV_DIR names this bed.
    setenv("UMOCKDEV_DIR", bed.root().c_str(), 1);
    // On success this does not return. On failure _exit ends the child without running the exit
    // handlers or flushing the stdio buffers it copied from the parent; 127 is the shell's status
    // for a command that cannot be run.
    execvp(command[0], command);
    std::perror("korvamon-sim: exec");
    _exit(127);
  }
  int status = 0;
  std::uint64_t unplugAt = 0, plugAt = 0;
  bool replugged = false;
  // The parent must keep turning while COMMAND runs, because its main context answers the child's
  // USB ioctls. A blocking waitpid would leave those transfers unanswered, hence WNOHANG and the 2
  // ms sleep.
  for (;;) {
    // The bed's ioctl handlers run on the default main context.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    pid_t done = waitpid(child, &status, WNOHANG);
    if (done == child) break;
    const std::uint64_t now = nowMs();
    // The countdown starts when "PCR" shows up in the first model's command log. Once unplugAt is
    // set the log is no longer searched, so later commands do not push the moment back.
    if (replug && !replugged && unplugAt == 0) {
      const auto stats = model.stats();
      for (const auto& c : stats.commands)
        if (c.size() == 3 && c[0] == 'P' && c[1] == 'C' && c[2] == 'R') unplugAt = now + 700;
    }
    if (unplugAt != 0 && now >= unplugAt) {
      std::fprintf(stderr, "korvamon-sim: unplugged\n");
      bed.remove(path);
      unplugAt = 0;
      plugAt = now + 2300;
      // Set at the unplugging, since the log still holds the old "PCR" and would start a second
      // round. With "PCR" seen at 1000 ms, the instrument goes at 1700 and returns at 4000, give
      // or take a turn of the loop.
      replugged = true;
    }
    if (plugAt != 0 && now >= plugAt) {
      // The same model goes back on the bus, so its statistics run on across the gap.
      path = bed.add(model, id);
      std::fprintf(stderr, "korvamon-sim: plugged in again\n");
      plugAt = 0;
    }
    ::usleep(2000);
  }
  for (std::size_t i = 0; i < models.size(); ++i) {
    const auto stats = models[i]->stats();
    int identifications = 0;
    for (const auto& c : stats.commands)
      if (c.size() == 1 && c[0] == 'V') ++identifications;
    std::fprintf(stderr, "korvamon-sim: %s%d USB commands, %d identifications, %llu stream rows\n",
                 i == 0 ? "" : ("instrument " + std::to_string(i + 1) + ": ").c_str(), stats.controlOuts,
                 identifications, static_cast<unsigned long long>(stats.rowsSent));
  }
  // A COMMAND ended by a signal has no exit status of its own and is reported as 2.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 2;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  using namespace korva::sim;
  bool pty = false, modem = false, muteIdentification = false, usb = false, replug = false;
  char** command = nullptr;
  int usbCount = 1;
  int tcpPort = -1;
  std::string family = "stativa27", password, rs485;
  Faults faults;
  double exitAfter = 600;
  int minInterval = -1;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Takes the following argument as the option's value and steps past it. At the end of the line
    // it gives an empty string, which the numeric options read as 0.
    auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
    // The rest belongs to COMMAND and is not parsed. argv ends with a null pointer, so this tail
    // can go to execvp as it is; a bare "--" at the end leaves command[0] null, which the USB
    // branch refuses.
    if (a == "--") {
      command = argv + i + 1;
      break;
    }
    if (a == "--pty") pty = true;
    else if (a == "--usb") usb = true;
    else if (a == "--replug") replug = true;
    else if (a == "--count") usbCount = std::atoi(next().c_str());
    else if (a == "--tcp") tcpPort = std::atoi(next().c_str());
    else if (a == "--family") family = next();
    else if (a == "--modem") modem = true;
    else if (a == "--rs485") rs485 = next();
    else if (a == "--password") password = next();
    else if (a == "--nak-rate") faults.nakCommands = std::atof(next().c_str());
    else if (a == "--corrupt-rate") faults.corruptBytes = std::atof(next().c_str());
    else if (a == "--drop-rate") faults.dropBytes = std::atof(next().c_str());
    else if (a == "--seed") faults.seed = static_cast<std::uint32_t>(std::atoi(next().c_str()));
    else if (a == "--mute-identification") muteIdentification = true;
    else if (a == "--exit-after") exitAfter = std::atof(next().c_str());
    else if (a == "--silent-after") silentAfter = std::atoi(next().c_str());
    else if (a == "--min-interval") minInterval = std::atoi(next().c_str());
    else return usage();
  }
  if (usb) {
#ifdef KORVAMON_USB_BED
    // "stativa27" is the default family for the serial line; with --usb it stands for stativa43,
    // whether defaulted or typed.
    auto instrument = familyByName(family == "stativa27" ? "stativa43" : family);
    if (!instrument || !command || !command[0] || usbCount < 1 || usbCount > 8) return usage();
    // The bed's uevents reach only processes under the preload library: this one first.
    const char* old = std::getenv("LD_PRELOAD");
    // The dynamic linker reads LD_PRELOAD only when a program starts, so setting it is not enough:
    // the program replaces itself with the same arguments. The second time round the library is
    // found here, which ends the recursion.
    if (!old || !std::strstr(old, "libumockdev-preload")) {
      std::string preload = "libumockdev-preload.so.0";
      // Libraries the caller preloads already are kept, after the bed's own.
      if (old && *old) preload += std::string(":") + old;
      setenv("LD_PRELOAD", preload.c_str(), 1);
      // Names the running binary whatever argv[0] or PATH say. It returns only on failure.
      execv("/proc/self/exe", argv);
      std::perror("korvamon-sim: exec");
      return 2;
    }
    return serveUsb(*instrument, usbCount, replug, command);
#else
    std::fprintf(stderr, "korvamon-sim: built without umockdev, no --usb\n");
    return 2;
#endif
  }
  // Exactly one of --pty and --tcp must be given. Port 0 counts as given, so the test is for a
  // negative number.
  if (pty == (tcpPort >= 0)) return usage();
  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);
  // Writing to a client that has gone must fail with an error, so that serve returns and the next
  // client can be taken; the default action would end the process.
  std::signal(SIGPIPE, SIG_IGN);
  std::uint64_t deadline = nowMs() + static_cast<std::uint64_t>(exitAfter * 1000);

  // One peer serves all clients in turn, so the report at the end covers the whole run.
  std::unique_ptr<Peer> peer;
  if (!rs485.empty()) {
    std::vector<SimInstrument> bus;
    // Every instrument has a pressure and a temperature channel: the letters repeat on the bus.
    for (std::uint8_t a : parseAddresses(rs485)) {
      bus.push_back(parivo(a, {{.letter = 'p', .number = 1}, {.letter = 't', .number = 2}}));
      bus.back().answersIdentification = !muteIdentification;
    }
    if (bus.empty()) return usage();
    peer = std::make_unique<Rs485BusPeer>(std::move(bus), faults);
  } else {
    auto instrument = familyByName(family);
    if (!instrument) return usage();
    instrument->answersIdentification = !muteIdentification;
    // The shortest online intervals of a long identification answer (RS232 and USB).
    if (minInterval >= 0 && instrument->identification.size() > 26)
      instrument->identification[25] = instrument->identification[26] = static_cast<std::uint8_t>(minInterval);
    if (tcpPort >= 0)
      peer = std::make_unique<TcpGatewayPeer>(*instrument, password, faults);
    else
      peer = std::make_unique<Rs232Peer>(*instrument, modem, faults);
  }

  if (pty) {
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    // The slave side cannot be opened before grantpt and unlockpt have succeeded.
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
      std::perror("korvamon-sim: pty");
      return 2;
    }
    const char* name = ptsname(master);
    // Held open here so the line stays up between clients, and raw until a client sets it.
    int slave = ::open(name, O_RDWR | O_NOCTTY);
    termios t{};
    if (slave >= 0 && tcgetattr(slave, &t) == 0) {
      // In the terminal's default mode the line discipline would echo the peer's answers back to
      // it as input and translate line ends in the binary frames.
      cfmakeraw(&t);
      tcsetattr(slave, TCSANOW, &t);
    }
    std::printf("%s\n", name);
    // Into a pipe stdout is fully buffered, and a script waiting for the path would otherwise not
    // get it until the end.
    std::fflush(stdout);
    while (!stopRequested && nowMs() < deadline) serve(master, *peer, deadline);
    if (slave >= 0) ::close(slave);
    ::close(master);
    report(*peer);
    return 0;
  }

  int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  // Lets a new run bind the port while connections of the last one are still in TIME_WAIT.
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(static_cast<std::uint16_t>(tcpPort));
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // loopback only
  socklen_t len = sizeof at;
  // The steps run in order and stop at the first failure. getsockname writes the bound address
  // back into `at`, so the port printed below is the real one when 0 was asked for.
  if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
      ::listen(listener, 1) != 0 || getsockname(listener, reinterpret_cast<sockaddr*>(&at), &len) != 0) {
    std::perror("korvamon-sim: tcp");
    return 2;
  }
  std::printf("127.0.0.1:%d\n", ntohs(at.sin_port));
  std::fflush(stdout);
  while (!stopRequested && nowMs() < deadline) {
    pollfd p{listener, POLLIN, 0};
    // The 100 ms limit lets the loop see the stop flag and the deadline while no client comes.
    // Clients are served one at a time.
    if (::poll(&p, 1, 100) <= 0) continue;
    int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    peer->connected(nowMs());
    serve(client, *peer, deadline);
    ::close(client);
  }
  ::close(listener);
  report(*peer);
  return 0;
}
