"""com.apple.mobile.MCInstall: the phone's cloud configuration."""

SERVICE = "com.apple.mobile.MCInstall"
CHANNEL = "mcinstall"


def get_cloud_configuration(session, request, fault):
    session.send_reply({"CloudConfiguration": session.phone.cloud_configuration,
                        "Status": "Acknowledged"}, fault)


COMMANDS = {"GetCloudConfiguration": get_cloud_configuration}
