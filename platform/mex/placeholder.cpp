// replaced by the services
