// 2D rigid-body physics on the runtime's frames (Box2D underneath).
//
// One world, shared by whoever uses it: start() makes it (or, when it
// exists, only sets its gravity) and stop() ends it; each start is matched
// by one stop, and the world, with every body left in it, goes at the stop
// that matches the first start. While the world exists it is stepped once
// per runtime frame by a fixed time step of one frame (1/60 s), so on the
// virtual clock a run is the same every time.
//
// A body follows a display object: it is made at the object's position
// (its reference point) and rotation, and after every step the object is
// moved and turned to the body's. A body whose object has been removed goes
// at the next step. Positions are content units, 30 to the metre (the
// engine's unit); angles are degrees, clockwise on screen, as the display's
// rotation; angular velocities are degrees per second. Forces and torques
// are in the engine's units (newtons, newton-metres) and act on the next
// step only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/display.h"

namespace pf {

class Runtime;

using BodyId = std::uint64_t;

struct BodyOptions {
    enum class Type { Static, Kinematic, Dynamic } type = Type::Dynamic;
    double density = 1;   // kg per square metre
    double friction = 0.3;
    double bounce = 0;    // restitution
    // The box shape, centred on the object's reference point; 0 takes half
    // the object's own width and height.
    double halfWidth = 0, halfHeight = 0;
    double angularDamping = 0;
    double linearDamping = 0;
};

class Physics {
public:
    static constexpr double kUnitsPerMetre = 30;
    static constexpr int kVelocityIterations = 8, kPositionIterations = 3;

    // runtime must outlive this object.
    explicit Physics(Runtime& runtime);
    ~Physics();
    Physics(const Physics&) = delete;
    Physics& operator=(const Physics&) = delete;

    // Gravity in content units per second squared (y down).
    void start(double gravityX = 0, double gravityY = 9.8 * kUnitsPerMetre);
    // Ends one start; the last ends the world (all bodies go). Harmless
    // when the world is not running.
    void stop();
    bool running() const;

    // Makes a body for object (not null, not removed): its id, or 0 when the
    // world is not running or object cannot carry one.
    BodyId addBody(const ObjectPtr& object, const BodyOptions& options);
    // Harmless for an unknown or gone body.
    void removeBody(BodyId id);
    bool hasBody(BodyId id) const;
    std::size_t bodyCount() const;

    void applyTorque(BodyId id, double torque);
    double rotation(BodyId id) const;          // degrees; 0 for an unknown body
    double angularVelocity(BodyId id) const;   // degrees per second
    // Turns the body (and its object) at once; the velocity stays.
    void setRotation(BodyId id, double degrees);
    void setAngularVelocity(BodyId id, double degreesPerSecond);
    double mass(BodyId id) const;     // kg
    double inertia(BodyId id) const;  // kg m^2, about the body's centre

    // Steps the world by one frame now, as the runtime's frames do.
    void step();
    std::uint64_t steps() const;  // steps taken since construction

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace pf
