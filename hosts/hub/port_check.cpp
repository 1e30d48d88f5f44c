// Whether the hub's port is free before the gateway listens on it, and which process holds
// it when it is not: the listening socket's inode from /proc/net/tcp (tcp6), then the
// process whose open files include that socket.
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "hosts/hub/hubhost.h"

namespace {

constexpr int kListenState = 0x0A;  // TCP_LISTEN in /proc/net/tcp's "st" column

// The inode of a socket listening on `port` in the table `file`, or "" when none is there.
std::string ListeningInode(const char* file, long port) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);  // the heading
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode))
      continue;
    size_t colon = local.rfind(':');
    if (colon == std::string::npos) continue;
    if (std::strtol(local.c_str() + colon + 1, nullptr, 16) != port) continue;
    if (std::strtol(state.c_str(), nullptr, 16) != kListenState) continue;
    return inode;
  }
  return std::string();
}

// "process PID (NAME)" of the process that has socket `inode` open, or "" when none can be
// seen (another user's processes are not readable).
std::string Holder(const std::string& inode) {
  const std::string wanted = "socket:[" + inode + "]";
  DIR* processes = opendir("/proc");
  if (processes == nullptr) return std::string();
  std::string found;
  while (found.empty()) {
    dirent* entry = readdir(processes);
    if (entry == nullptr) break;
    const char* pid = entry->d_name;
    if (pid[0] < '0' || pid[0] > '9') continue;
    std::string fdDir = std::string("/proc/") + pid + "/fd";
    DIR* fds = opendir(fdDir.c_str());
    if (fds == nullptr) continue;
    while (dirent* fd = readdir(fds)) {
      if (fd->d_name[0] == '.') continue;
      char target[128];
      ssize_t n = readlink((fdDir + "/" + fd->d_name).c_str(), target, sizeof target - 1);
      if (n <= 0) continue;
      target[n] = '\0';
      if (wanted == target) {
        std::string name;
        std::ifstream comm(std::string("/proc/") + pid + "/comm");
        std::getline(comm, name);
        found = std::string("process ") + pid + (name.empty() ? "" : " (" + name + ")");
        break;
      }
    }
    closedir(fds);
  }
  closedir(processes);
  return found;
}

}  // namespace

bool HubCheckPortFree(const std::string& address, long port, std::string* error) {
  if (port <= 0 || port > 65535) return true;
  sockaddr_storage storage{};
  socklen_t length = 0;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
  if (inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(static_cast<uint16_t>(port));
    length = sizeof *v4;
  } else if (inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(static_cast<uint16_t>(port));
    length = sizeof *v6;
  } else {
    return true;
  }
  int fd = socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return true;
  // As the HTTP daemon binds: a port left in TIME_WAIT by an earlier hub is free.
  int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  int rc = bind(fd, reinterpret_cast<sockaddr*>(&storage), length);
  int why = errno;
  close(fd);
  if (rc == 0) return true;
  const std::string where = address + " port " + std::to_string(port);
  const std::string other = "pick another with --port N, or set WGX_HTTP_PORT=N in hub.conf (0 picks a free port)";
  if (why == EADDRINUSE) {
    std::string inode = ListeningInode("/proc/net/tcp", port);
    if (inode.empty()) inode = ListeningInode("/proc/net/tcp6", port);
    std::string holder = inode.empty() || inode == "0" ? std::string() : Holder(inode);
    *error = "cannot listen on " + where + ": it is in use" + (holder.empty() ? "" : " by " + holder) + "; " +
             (holder.empty() ? "find its holder with: ss -ltnp 'sport = :" + std::to_string(port) + "', or " : "") +
             other;
  } else if (why == EACCES) {
    *error = "cannot listen on " + where + ": ports below 1024 need privileges; " + other;
  } else if (why == EADDRNOTAVAIL) {
    *error = "cannot listen on " + where + ": the address is not one of this machine's (WGX_HTTP_ADDRESS, --address)";
  } else {
    *error = "cannot listen on " + where + ": " + std::strerror(why);
  }
  return false;
}
