// The station's identity as the network knows it: its name (a callsign, optionally with
// a locator, as the network names observers), its position in decimal degrees and the
// satellite it listens to. Given on the command line (--station, --position, --norad)
// or, for the service, in its settings file, whose variables reach orbirx as
// ORBIRX_STATION, ORBIRX_POSITION and ORBIRX_NORAD; an option given wins over the
// variable. Also the one place that knows the network's telemetry endpoint.
#pragma once
#include <cstdint>
#include <string>

// The open network's public telemetry endpoint: the default of fetch and submit.
// Overridden by --url or ORBIRX_TELEMETRY_URL (the service's settings).
inline constexpr char net_default_telemetry_url[] = "https://db.satnogs.org/api/telemetry/";

struct StationIdentity {
    std::string name;          // "" when none was given: frames keep their input-K
    bool has_position = false;
    double latitude = 0;       // -90 to 90, north positive
    double longitude = 0;      // -180 to 180, east positive
    uint32_t norad = 0;        // 0 when none was given
};

// NAME: 1 to 64 printable ASCII characters without blanks or '|' (the export's field
// separator). True when good; otherwise `error` says why.
bool parse_station_name(const std::string& text, std::string& name, std::string& error);
// LAT,LON in decimal degrees, e.g. 52.52,-13.40.
bool parse_position(const std::string& text, StationIdentity& station, std::string& error);
// A catalogue number, 1 to 999999999.
bool parse_norad(const std::string& text, uint32_t& norad, std::string& error);

// Fills what the command line left empty from ORBIRX_STATION, ORBIRX_POSITION and
// ORBIRX_NORAD; a variable that does not parse is an error naming it.
bool station_from_environment(StationIdentity& station, std::string& error);
// --url, else ORBIRX_TELEMETRY_URL, else the network's endpoint.
std::string telemetry_url(const std::string& given);

// The SiDS form's position fields: "12.34E", "56.78N" (degrees, two decimals).
std::string sids_longitude(double longitude);
std::string sids_latitude(double latitude);
