// The wavelength calibration of the spectrometer's channels: orbiplot's axis is labelled
// with it, and sxtool gives every channel's wavelength with it.
#pragma once

// A value v in ångströms lies at channel (v - offset) / slope.
inline constexpr double calibration_offset = 168.7815738;
inline constexpr double calibration_slope = 2.171551913;

// Wavelength in ångströms of `channel` (fractional channels lie between two).
constexpr double channel_angstroms(double channel)
{
    return channel * calibration_slope + calibration_offset;
}
