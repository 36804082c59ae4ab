// The escape interpreter: ESC with one of D, E, M, 7, 8, and ESC [ with
// decimal parameters and one of H, f, A, B, C, D, s, u, J, K, m.
#pragma once

#include <cstdint>

enum escape_states { ESCAPE_GROUND, ESCAPE_ESCAPE, ESCAPE_PARAMETERS };
constexpr uint8_t ESCAPE_PARAM_LIMIT = 8;

extern uint8_t escape_state;
extern uint8_t escape_params[ESCAPE_PARAM_LIMIT];
extern uint8_t escape_param_count;
extern uint8_t escape_value;
extern uint16_t saved_cursor;
extern uint8_t saved_attribute;

// The interpreter as at start: no sequence under way, nothing saved.
void escape_reset();
bool escape_in_progress();
void escape_start();
void escape_step(uint8_t c);

// Computes screen_attribute from the stored parameters.
void set_attributes();
