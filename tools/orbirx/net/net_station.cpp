// Parsing and the defaults of the station's identity (net_station.h).
#include "net_station.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// Checks the station's name, position and satellite number as text and turns them into the values
// the rest of the program uses. The parsers write their result only after the whole text has
// passed, so a refused text leaves the earlier value in place. The environment goes through the
// same parsers as direct input and fills only what is still empty, so the options have to be
// parsed before it is read. Positions go out again as an amount and a letter in place of a sign.
bool parse_degrees(const std::string& text, double limit, double& value)
{
    if (text.empty() || text.size() > 20) return false;
    size_t i = text[0] == '-' || text[0] == '+' ? 1 : 0;
    bool digits = false, dot = false;
    for (; i < text.size(); ++i) {
        // Checked by hand because strtod alone would also take exponents, hex, "inf", "nan" and
        // leading blanks, and would stop quietly at trailing text.
        char c = text[i];
        if (c >= '0' && c <= '9') {
            digits = true;
        } else if (c == '.' && !dot) {
            dot = true;
        } else {
            return false;
        }
    }
    // Refuses "-", "." and "-.", which pass the loop without a digit; ".5" and "5." are good.
    if (!digits) return false;
    value = strtod(text.c_str(), nullptr);
    return std::isfinite(value) && std::fabs(value) <= limit;
}

}  // namespace

bool parse_station_name(const std::string& text, std::string& name, std::string& error)
{
    if (text.empty() || text.size() > 64) {
        error = "--station takes a name of 1 to 64 characters";
        return false;
    }
    // Unsigned, so bytes from 0x80 up count as above 0x7F and are refused.
    for (unsigned char c : text)
        if (c <= ' ' || c >= 0x7F || c == '|') {
            error = "--station takes printable ASCII characters without blanks or |";
            return false;
        }
    name = text;
    return true;
}

bool parse_position(const std::string& text, StationIdentity& station, std::string& error)
{
    // Split at the first comma: "52.52,-13.40" gives 52.52 and -13.40. A second comma stays in the
    // longitude's text and is refused there, as is a blank after the first.
    size_t comma = text.find(',');
    double latitude = 0, longitude = 0;
    if (comma == std::string::npos || !parse_degrees(text.substr(0, comma), 90, latitude) ||
        !parse_degrees(text.substr(comma + 1), 180, longitude)) {
        error = "--position takes LAT,LON in decimal degrees (latitude -90 to 90, longitude -180 to 180)";
        return false;
    }
    station.has_position = true;
    station.latitude = latitude;
    station.longitude = longitude;
    return true;
}

bool parse_norad(const std::string& text, uint32_t& norad, std::string& error)
{
    unsigned long value = 0;
    // Nine digits at most keep the value below 2^32, so neither strtoul nor the cast to 32 bits
    // can overflow. Zero is refused below because it stands for "none given" in StationIdentity.
    bool digits = !text.empty() && text.size() <= 9 && text.find_first_not_of("0123456789") == std::string::npos;
    if (digits) value = strtoul(text.c_str(), nullptr, 10);
    if (!digits || value == 0) {
        error = "--norad takes the satellite's catalogue number (1 to 999999999)";
        return false;
    }
    norad = static_cast<uint32_t>(value);
    return true;
}

bool station_from_environment(StationIdentity& station, std::string& error)
{
    const char* name = getenv("ORBIRX_STATION");
    const char* position = getenv("ORBIRX_POSITION");
    const char* norad = getenv("ORBIRX_NORAD");
    // A variable set to nothing counts as not set. The first bad one ends the call, with those
    // before it already filled in.
    if (station.name.empty() && name && *name && !parse_station_name(name, station.name, error)) {
        error = "ORBIRX_STATION: " + error;
        return false;
    }
    if (!station.has_position && position && *position && !parse_position(position, station, error)) {
        error = "ORBIRX_POSITION: " + error;
        return false;
    }
    if (station.norad == 0 && norad && *norad && !parse_norad(norad, station.norad, error)) {
        error = "ORBIRX_NORAD: " + error;
        return false;
    }
    return true;
}

std::string telemetry_url(const std::string& given)
{
    if (!given.empty()) return given;
    const char* set = getenv("ORBIRX_TELEMETRY_URL");
    return set && *set ? set : net_default_telemetry_url;
}

std::string sids_longitude(double longitude)
{
    char text[32];
    // The sign moves into the letter: -13.4 gives "13.40W", and 0 gives "0.00E".
    snprintf(text, sizeof text, "%.2f%c", std::fabs(longitude), longitude < 0 ? 'W' : 'E');
    return text;
}

std::string sids_latitude(double latitude)
{
    char text[32];
    snprintf(text, sizeof text, "%.2f%c", std::fabs(latitude), latitude < 0 ? 'S' : 'N');
    return text;
}
