"""The application's customers as the dashboard's Customers tab reads and changes them."""


def register(router):
    pass
