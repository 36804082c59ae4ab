// The character devices that DOS knows by name: CON, PRN, AUX, NUL, COM1
// to COM4, LPT1 to LPT3 and CLOCK$. As on DOS, the name stands for the
// device in every directory that exists and with any extension (NUL.EXE,
// C:\DIR\NUL), and hides a file of that name. A device opens into a handle
// that reads nothing and takes every write; the PC has nothing behind
// them. IOCTL 4400h tells such a handle from a file's.
#pragma once

#include "dos/drives/dos_drives.h"
#include "dos/names/dos_names.h"

#include <cstdint>

// The device information word (bit 7 set) of the device that name stands
// for, or 0 when it names none.
uint16_t dos_device_information(const fcb_name &name);

// The device information word of one of the standard handles 0 to 4 (CON
// three times, AUX, PRN).
uint16_t dos_standard_handle_information(uint16_t handle);

// The kind of an open device's handle: nothing is read, every write is
// taken, the pointer stays at 0.
extern const drive_kind DEVICE_KIND;
