// A plain three-float value shared with the server: the result of the geo helpers.
#pragma once

namespace orvel {

struct Common_Vector3 {
    float X = 0;
    float Y = 0;
    float Z = 0;

    Common_Vector3() = default;
    Common_Vector3(float _X, float _Y, float _Z) : X(_X), Y(_Y), Z(_Z) {}

    static Common_Vector3 zero() { return Common_Vector3(0, 0, 0); }
};

} // namespace orvel
