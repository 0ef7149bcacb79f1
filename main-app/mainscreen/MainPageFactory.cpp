#include "main-app/mainscreen/MainPageFactory.h"

namespace cindral {

MainPageReducer::State MainPageFactory::makeMainPageState(const UserReducer::State& user) {
    MainPageReducer::State state;
    state.device.user = user;
    return state;
}

}  // namespace cindral
