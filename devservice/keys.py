"""The application's keys as the dashboard's Keys tab reads and changes them."""


def register(router):
    pass
