// Critical errors on a POSIX host. DOS raises a critical error from its device drivers;
// here the host's errno is the only witness, so a small table decides which errnos a DOS
// driver would have reported (a write-protected medium, a failing disk, a missing drive)
// and which are the plain failures DOS returns to the caller by itself.
#include "pc/dos/dos_critical.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "pc/dos/dos_process.h"

namespace {

constexpr int max_faults = 8;

struct InjectedFault {
    DosOperation operation;   // the service the fault hits
    std::string path_part;    // the path must contain this (ignored when any_path)
    bool any_path;            // hits every path, and standard output
    int host_errno;           // the error the host operation is said to have met
    int remaining;            // hits left; 0 means every time
};

struct FaultTable {
    InjectedFault faults[max_faults];  // the faults in the order they were added
    int count;                         // faults in use
};

FaultTable fault_table;
bool handler_running = false;   // the vector makes no DOS call; a nested error can only be a fault

enum : uint16_t {
    code_write_protect = 0,
    code_not_ready = 2,
    code_unknown_media = 7,
    code_write_fault = 10,
    code_read_fault = 11,
    code_general_failure = 12,
};

bool is_write(DosOperation operation)
{
    switch (operation) {
    case DosOperation::create:
    case DosOperation::open_append:
    case DosOperation::write:
    case DosOperation::close:   // a close that fails could not write the data back
    case DosOperation::stdout_write: return true;
    default: return false;
    }
}

bool is_full_disk(int host_errno)
{
    return host_errno == ENOSPC || host_errno == EDQUOT || host_errno == EFBIG;
}

// The DOS code for a host errno, or -1 when DOS would not raise a critical error.
int critical_code(int host_errno, DosOperation operation)
{
    bool write = is_write(operation);
    bool device = operation == DosOperation::stdout_write;
    if (is_full_disk(host_errno)) return -1;
    switch (host_errno) {
    case EROFS: return write ? code_write_protect : -1;
    case EIO: return write ? code_write_fault : code_read_fault;
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM: return code_not_ready;
    case EMEDIUMTYPE: return code_unknown_media;
    default: break;
    }
    // Retrying cannot bring back a reader that is gone or a handle that was never open.
    if (device && host_errno != EPIPE && host_errno != EBADF) return code_general_failure;
    return -1;
}

void fill_device_header(uint8_t* header, bool character_device, const char* name)
{
    memset(header, 0, 18);
    memset(header, 0xFF, 4);   // no next driver
    if (character_device) {
        header[4] = 0x13;      // attribute 8013h: character device, standard input and output
        header[5] = 0x80;
        memcpy(header + 10, name, 8);
    } else {
        header[10] = 1;        // a block device's header holds its unit count there
    }
}

struct ErrnoName {
    const char* name;
    int value;
};

const ErrnoName errno_names[] = {
    {"EIO", EIO},       {"EROFS", EROFS},     {"ENXIO", ENXIO},   {"ENODEV", ENODEV},
    {"ENOMEDIUM", ENOMEDIUM}, {"EMEDIUMTYPE", EMEDIUMTYPE}, {"ENOSPC", ENOSPC},
    {"EDQUOT", EDQUOT}, {"EFBIG", EFBIG},     {"ENOENT", ENOENT}, {"EEXIST", EEXIST},
    {"EISDIR", EISDIR}, {"ENOTDIR", ENOTDIR}, {"EACCES", EACCES}, {"EPERM", EPERM},
    {"EPIPE", EPIPE},   {"EBADF", EBADF},     {"EINVAL", EINVAL}, {"EAGAIN", EAGAIN},
};

struct OperationName {
    const char* name;
    DosOperation operation;
};

const OperationName operation_names[] = {
    {"open", DosOperation::open_read}, {"create", DosOperation::create},
    {"append", DosOperation::open_append}, {"read", DosOperation::read},
    {"write", DosOperation::write},    {"seek", DosOperation::seek},
    {"close", DosOperation::close},    {"stdout", DosOperation::stdout_write},
};

// One "operation:ERRNO:count[:path part]" item into `fault`; 1 done, 0 with a reason.
int parse_one_fault(const std::string& item, InjectedFault* fault, char* error, size_t error_size)
{
    size_t first = item.find(':');
    size_t second = first == std::string::npos ? first : item.find(':', first + 1);
    if (second == std::string::npos) {
        snprintf(error, error_size, "\"%s\": expected operation:ERRNO:count[:path part]", item.c_str());
        return 0;
    }
    size_t third = item.find(':', second + 1);
    std::string operation = item.substr(0, first);
    std::string err = item.substr(first + 1, second - first - 1);
    std::string count = item.substr(second + 1, third == std::string::npos ? std::string::npos : third - second - 1);
    bool known = false;
    for (const OperationName& o : operation_names)
        if (operation == o.name) {
            fault->operation = o.operation;
            known = true;
        }
    if (!known) {
        snprintf(error, error_size, "unknown operation \"%s\" (open, create, append, read, write, seek, close, stdout)",
                 operation.c_str());
        return 0;
    }
    fault->host_errno = 0;
    for (const ErrnoName& e : errno_names)
        if (err == e.name) fault->host_errno = e.value;
    char* end = nullptr;
    if (!fault->host_errno && !err.empty() && isdigit(static_cast<unsigned char>(err[0]))) {
        long value = strtol(err.c_str(), &end, 10);
        if (*end == '\0' && value > 0 && value < 4096) fault->host_errno = int(value);
    }
    if (!fault->host_errno) {
        snprintf(error, error_size, "unknown error \"%s\"", err.c_str());
        return 0;
    }
    long times = strtol(count.c_str(), &end, 10);
    if (count.empty() || *end != '\0' || times < 0 || times > 1000000) {
        snprintf(error, error_size, "bad count \"%s\" (0 for every time)", count.c_str());
        return 0;
    }
    fault->remaining = int(times);
    fault->any_path = third == std::string::npos;
    fault->path_part = fault->any_path ? std::string() : item.substr(third + 1);
    return 1;
}

}  // namespace

uint8_t dos_drive_of(const char* path)
{
    if (path && isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':')
        return uint8_t(toupper(static_cast<unsigned char>(path[0])) - 'A');
    return 2;
}

int build_critical_error(int host_errno, DosOperation operation, const char* path, CriticalErrorCall* call)
{
    int code = critical_code(host_errno, operation);
    if (code < 0) return 0;
    bool device = operation == DosOperation::stdout_write;
    bool opening = operation == DosOperation::open_read || operation == DosOperation::create ||
                   operation == DosOperation::open_append;
    uint16_t high = 0x38;                 // fail, retry and ignore are all allowed
    if (is_write(operation)) high |= 0x01;
    if (device) high |= 0x80;
    else high |= opening ? 0x04 : 0x06;   // disk area: the directory for opens, else the data
    uint16_t drive = device ? 0 : dos_drive_of(path);
    call->error_word = uint16_t(high << 8 | drive);
    call->error_code = uint16_t(code);
    fill_device_header(call->device_header, device, "CON     ");
    return 1;
}

CriticalAction dos_critical_error(int host_errno, DosOperation operation, const char* path)
{
    CriticalErrorVector vector = dos_critical_error_vector();
    CriticalErrorCall call;
    if (!vector || handler_running || !build_critical_error(host_errno, operation, path, &call))
        return CriticalAction::fail;
    handler_running = true;
    int answer = vector(call.error_word, call.error_code, call.device_header);
    handler_running = false;
    switch (answer) {
    case 0: return CriticalAction::ignore;
    case 1: return CriticalAction::retry;
    default: return CriticalAction::fail;   // 3, and the abort (2) that this tool never takes
    }
}

int dos_injected_fault(DosOperation operation, const char* path)
{
    for (int i = 0; i < fault_table.count; ++i) {
        InjectedFault& f = fault_table.faults[i];
        if (f.operation != operation) continue;
        if (!f.any_path && (!path || !strstr(path, f.path_part.c_str()))) continue;
        int host_errno = f.host_errno;
        if (f.remaining > 0 && --f.remaining == 0) {
            for (int j = i + 1; j < fault_table.count; ++j) fault_table.faults[j - 1] = fault_table.faults[j];
            --fault_table.count;
        }
        return host_errno;
    }
    return 0;
}

int dos_inject_fault(DosOperation operation, const char* path_part, int host_errno, int count)
{
    if (fault_table.count == max_faults || host_errno <= 0 || count < 0) return 0;
    InjectedFault& f = fault_table.faults[fault_table.count++];
    f.operation = operation;
    f.any_path = path_part == nullptr;
    f.path_part = path_part ? path_part : "";
    f.host_errno = host_errno;
    f.remaining = count;
    return 1;
}

int parse_fault_settings(const char* text, char* error, size_t error_size)
{
    InjectedFault parsed[max_faults];
    int n = 0;
    std::string all = text ? text : "";
    size_t start = 0;
    while (start <= all.size()) {
        size_t comma = all.find(',', start);
        std::string item = all.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (!item.empty()) {
            if (n + fault_table.count == max_faults) {
                snprintf(error, error_size, "more than %d faults", max_faults);
                return 0;
            }
            if (!parse_one_fault(item, &parsed[n], error, error_size)) return 0;
            ++n;
        }
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    for (int i = 0; i < n; ++i) fault_table.faults[fault_table.count++] = parsed[i];
    return 1;
}

void reset_dos_critical()
{
    for (InjectedFault& f : fault_table.faults) f = InjectedFault{};
    fault_table.count = 0;
    handler_running = false;
}
