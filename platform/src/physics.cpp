/*
 * Runs a Box2D world and copies the place and angle of its bodies onto display objects after each
 * step. The first start creates the world and hooks a step into the runtime's frames; the stop
 * that balances the last start takes both down. Callers hold numeric ids, and the map behind them
 * keeps only weak references, so a body does not keep its object alive. Lengths and angles are
 * converted at this boundary: display units and degrees outside, metres and radians inside.
 */
#include "platform/physics.h"

#include <box2d/box2d.h>

#include <cmath>
#include <numbers>
#include <unordered_map>

#include "platform/runtime.h"

namespace pf {

namespace {

constexpr double kDegPerRad = 180.0 / std::numbers::pi;

// The engine's y axis points down here, as the display's does, so a
// positive angle turns clockwise on screen, like a positive rotation.
double toDegrees(double radians) { return radians * kDegPerRad; }
float toRadians(double degrees) { return static_cast<float>(degrees / kDegPerRad); }
float toMetres(double units) { return static_cast<float>(units / Physics::kUnitsPerMetre); }

}  // namespace

// The frame listener holds a plain pointer to this object, so end must remove it before the object
// is destroyed.
struct Physics::Impl {
    explicit Impl(Runtime& r) : runtime(r) {}

    struct Body {
        // Owned by the world. An entry must leave the map whenever its body is destroyed, or this
        // pointer dangles.
        b2Body* body = nullptr;
        std::weak_ptr<DisplayObject> object;
    };

    Runtime& runtime;
    std::unique_ptr<b2World> world;
    int starts = 0;
    FrameListener frame;
    std::unordered_map<BodyId, Body> bodies;
    // Ids begin at 1 because addBody returns 0 for failure. end does not reset the counter, so an
    // id from an earlier world never names a body in a later one.
    BodyId nextId = 1;
    std::uint64_t steps = 0;

    // Gives null for an unknown or removed id, which turns the setters below into no-ops and makes
    // the getters return 0.
    b2Body* find(BodyId id) const {
        auto it = bodies.find(id);
        return it == bodies.end() ? nullptr : it->second.body;
    }

    void step() {
        if (!world) return;
        // Bodies whose objects have gone go first, so nothing is moved for
        // an object that is no longer shown.
        for (auto it = bodies.begin(); it != bodies.end();) {
            auto o = it->second.object.lock();
            if (!o || o->removed()) {
                world->DestroyBody(it->second.body);
                it = bodies.erase(it);
            } else {
                ++it;
            }
        }
        // Box2D wants seconds and the interval is in milliseconds: 20 becomes 0.02. Each step uses
        // this nominal interval, not the time passed to the frame listener.
        world->Step(static_cast<float>(runtime.frameInterval() / 1000.0), kVelocityIterations,
                    kPositionIterations);
        ++steps;
        for (auto& [id, b] : bodies) {
            auto o = b.object.lock();
            if (!o) continue;
            const b2Vec2 p = b.body->GetPosition();
            // The body is in charge: a position or rotation set directly on the object is
            // overwritten here at the next step.
            o->x = p.x * kUnitsPerMetre;
            o->y = p.y * kUnitsPerMetre;
            o->rotation = toDegrees(b.body->GetAngle());
        }
    }

    // The map is cleared with the world because its pointers die with it. Calling this when
    // nothing is running does no harm, as the destructor may.
    void end() {
        if (frame) runtime.removeFrameListener(frame);
        frame.reset();
        bodies.clear();
        world.reset();  // destroys every body with it
        starts = 0;
    }
};

Physics::Physics(Runtime& runtime) : impl_(std::make_unique<Impl>(runtime)) {}

Physics::~Physics() { impl_->end(); }

// Only the first call creates a world. Later ones change its gravity and add to the count, so two
// starts need two stops.
void Physics::start(double gravityX, double gravityY) {
    const b2Vec2 gravity(toMetres(gravityX), toMetres(gravityY));
    if (!impl_->world) {
        impl_->world = std::make_unique<b2World>(gravity);
        impl_->frame = std::make_shared<std::function<void(double)>>([impl = impl_.get()](double) { impl->step(); });
        impl_->runtime.addFrameListener(impl_->frame);
    } else {
        impl_->world->SetGravity(gravity);
    }
    ++impl_->starts;
}

void Physics::stop() {
    // Without this check a stop with nothing running would push the count below zero and upset the
    // next start.
    if (!impl_->world) return;
    if (--impl_->starts <= 0) impl_->end();
}

bool Physics::running() const { return impl_->world != nullptr; }

BodyId Physics::addBody(const ObjectPtr& object, const BodyOptions& options) {
    if (!impl_->world || !object || object->removed()) return 0;
    // A half size that is not positive falls back to the object's own: a width of 80 gives 40.
    const double hw = options.halfWidth > 0 ? options.halfWidth : object->width() / 2;
    const double hh = options.halfHeight > 0 ? options.halfHeight : object->height() / 2;
    // Written as a negation so that NaN is refused too.
    if (!(hw > 0) || !(hh > 0)) return 0;

    b2BodyDef def;
    switch (options.type) {
        case BodyOptions::Type::Static: def.type = b2_staticBody; break;
        case BodyOptions::Type::Kinematic: def.type = b2_kinematicBody; break;
        case BodyOptions::Type::Dynamic: def.type = b2_dynamicBody; break;
    }
    def.position.Set(toMetres(object->x), toMetres(object->y));
    def.angle = toRadians(object->rotation);
    def.angularDamping = static_cast<float>(options.angularDamping);
    def.linearDamping = static_cast<float>(options.linearDamping);
    b2Body* body = impl_->world->CreateBody(&def);

    b2PolygonShape box;
    // SetAsBox takes half sizes and centres the box on the body, so the object's x and y are the
    // middle of the box.
    box.SetAsBox(toMetres(hw), toMetres(hh));
    b2FixtureDef fixture;
    fixture.shape = &box;
    fixture.density = static_cast<float>(options.density);
    fixture.friction = static_cast<float>(options.friction);
    fixture.restitution = static_cast<float>(options.bounce);
    // Box2D copies the shape, so the local box may go out of scope afterwards.
    body->CreateFixture(&fixture);

    const BodyId id = impl_->nextId++;
    impl_->bodies[id] = {body, object};
    return id;
}

void Physics::removeBody(BodyId id) {
    auto it = impl_->bodies.find(id);
    if (it == impl_->bodies.end()) return;
    // The world needs no check: end clears the map along with it, so a found entry means it
    // exists. The display object itself stays as it is.
    impl_->world->DestroyBody(it->second.body);
    impl_->bodies.erase(it);
}

bool Physics::hasBody(BodyId id) const { return impl_->find(id) != nullptr; }

std::size_t Physics::bodyCount() const { return impl_->world ? static_cast<std::size_t>(impl_->world->GetBodyCount()) : 0; }

void Physics::applyTorque(BodyId id, double torque) {
    // The true wakes a sleeping body, which would otherwise ignore the torque. The value is passed
    // on without unit conversion.
    if (b2Body* b = impl_->find(id)) b->ApplyTorque(static_cast<float>(torque), true);
}

double Physics::rotation(BodyId id) const {
    const b2Body* b = impl_->find(id);
    // The angle is not wrapped: a turn and a half from 0 reads 540.
    return b ? toDegrees(b->GetAngle()) : 0;
}

double Physics::angularVelocity(BodyId id) const {
    const b2Body* b = impl_->find(id);
    return b ? toDegrees(b->GetAngularVelocity()) : 0;
}

void Physics::setRotation(BodyId id, double degrees) {
    auto it = impl_->bodies.find(id);
    if (it == impl_->bodies.end()) return;
    b2Body* b = it->second.body;
    // Turns the body in place by passing its current position back.
    b->SetTransform(b->GetPosition(), toRadians(degrees));
    b->SetAwake(true);
    // The object is updated at once, so it shows the new angle without waiting for a step.
    if (auto o = it->second.object.lock()) o->rotation = toDegrees(b->GetAngle());
}

void Physics::setAngularVelocity(BodyId id, double degreesPerSecond) {
    if (b2Body* b = impl_->find(id)) b->SetAngularVelocity(toRadians(degreesPerSecond));
}

double Physics::mass(BodyId id) const {
    const b2Body* b = impl_->find(id);
    return b ? b->GetMass() : 0;
}

double Physics::inertia(BodyId id) const {
    const b2Body* b = impl_->find(id);
    return b ? b->GetInertia() : 0;
}

// Advances the world by one whole frame interval, in addition to the steps the frame listener
// makes. Does nothing when no world is running.
void Physics::step() { impl_->step(); }

std::uint64_t Physics::steps() const { return impl_->steps; }

}  // namespace pf
